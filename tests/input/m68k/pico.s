| Pico program that copies the pen and button registers to work RAM on
| every pass: 0xFF0100 buttons, +2 pen x, +4 pen y, +6 page bits (one word
| each); 0xFF0002 counts passes.
        .include "pico_start.inc"
        .equ PASSES, 0xFF0002
        .equ RES, 0xFF0100
        .equ PICO_IO, 0x800000

        .org 0
        .long 0x00FFFE00
        .long start
        .rept 62
        .long trap
        .endr

        pico_header "PEN TEST"

start:
        move.w  #0x2700, %sr
        lea     PICO_IO, %a1
loop:
        addq.w  #1, PASSES
        lea     RES, %a0
        moveq   #0, %d0
        move.b  3(%a1), %d0             | buttons, pressed = 0
        move.w  %d0, (%a0)+
        move.b  5(%a1), %d0             | pen x, high byte then low byte
        lsl.w   #8, %d0
        move.b  7(%a1), %d0
        move.w  %d0, (%a0)+
        move.b  9(%a1), %d0             | pen y
        lsl.w   #8, %d0
        move.b  11(%a1), %d0
        move.w  %d0, (%a0)+
        moveq   #0, %d0
        move.b  13(%a1), %d0            | storyware page bits
        move.w  %d0, (%a0)+
        bra.s   loop

trap:
        bra.s   trap

        .org    0x8000
