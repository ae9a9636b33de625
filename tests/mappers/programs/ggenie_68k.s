| Game Genie device program (the 32 KB "ggenie.bin"). It enters one code
| for the cartridge word at 0x000300: 0x2222 at power-on, 0x3333 when a
| marker in work RAM shows that it ran before (a soft reset). A stub in
| work RAM then writes the mode register (code 0 on, lock, cartridge
| mapped) and starts the cartridge through its own reset vector.
        .equ STUB, 0xFF8000
        .equ MARKER, 0xFF0020

        .include "programs/vectors.inc"

        .org 0x200
start:
        move.w  #0x2700, %sr
        move.w  #0x2222, %d0
        cmpi.w  #0xB007, MARKER
        bne.s   1f
        move.w  #0x3333, %d0
1:      move.w  #0xB007, MARKER
        move.w  #0x0000, 0x000004       | code 0: address bits 21-16
        move.w  #0x0300, 0x000006       | address bits 15-0
        move.w  %d0, 0x000008           | value
        lea     stub(%pc), %a0
        lea     STUB, %a1
        moveq   #(stub_end - stub) / 2 - 1, %d1
2:      move.w  (%a0)+, (%a1)+
        dbra    %d1, 2b
        jmp     STUB

stub:
        move.w  #0x0501, 0x000000
        movea.l 0x000000, %sp
        movea.l 0x000004, %a0
        jmp     (%a0)
stub_end:

trap:
        bra.s   trap

        .org 0x7FFE
        .word 0xFFFF
