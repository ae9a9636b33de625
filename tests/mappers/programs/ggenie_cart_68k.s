| Cartridge for the Game Genie test: stores the word at 0x000300 (0x1111
| in the image) at 0xFF0000 and 'DONE' at 0xFF00FC.
        .equ RESULTS, 0xFF0000

        .include "programs/vectors.inc"

        .include "programs/header.inc"
        cart_header "LOCK-ON TEST"
        .org 0x1F0
        .ascii "JUE"

        .org 0x200
start:
        move.w  #0x2700, %sr
        lea     RESULTS, %a0
        move.w  0x000300, (%a0)
        move.l  #0x444F4E45, 0xFC(%a0)  | "DONE"
idle:
        bra.s   idle

trap:
        bra.s   trap

        .org 0x300
        .word 0x1111
        .org 0x3FE
        .word 0xFFFF
