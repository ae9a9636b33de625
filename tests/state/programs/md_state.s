| Mega Drive program whose every frame differs: the horizontal interrupt
| recolours the backdrop every 8 lines, the vertical interrupt counts
| frames and scrolls, the main loop counts and borrows the Z80's bus to
| read the Z80's own counter; the Z80 counts and plays PSG tones. With
| PICO defined the header names the Pico.

        .equ    VDP_DATA, 0xC00000
        .equ    VDP_CTRL, 0xC00004
        .equ    Z80_BUSREQ, 0xA11100
        .equ    Z80_RESET, 0xA11200
        .equ    FRAMES, 0xFF0000        | vertical interrupts (long)
        .equ    LOOPS, 0xFF0004         | main loop passes (long)
        .equ    Z80_SEEN, 0xFF0008      | Z80 counter low byte, last read

        .include "md_start.inc"

        .text
        .org    0
        .long   0x00FFFE00
        .long   start
        .rept   26
        .long   idle_exception
        .endr
        .long   hint                    | level 4
        .long   idle_exception
        .long   vint                    | level 6
        .rept   33
        .long   idle_exception
        .endr

        .org    0x100
        .ifdef  PICO
        .ascii  "SEGA PICO       "
        .else
        .ascii  "SEGA MEGA DRIVE "
        .endif
        .ascii  "(C)VANTREL 2026 "
        .ascii  "STATE TEST                                      "
        .ascii  "STATE TEST                                      "
        .ascii  "GM 00000002-00"
        .word   0
        .ascii  "J               "
        .long   0x00000000, 0x00001FFF
        .long   0x00FF0000, 0x00FFFFFF
        .ascii  "            "
        .ascii  "            "
        .ascii  "                                        "
        .ascii  "JUE             "

        .org    0x200
start:
        md_unlock
        md_vdp_setup

        | Z80: take the bus, copy the program, reset and let it run
        move.w  #0x100, Z80_BUSREQ
        move.w  #0x100, Z80_RESET
3:      btst    #0, Z80_BUSREQ
        bne.s   3b
        lea     z80_prog(%pc), %a2
        lea     0xA00000, %a3
        move.w  #z80_prog_end - z80_prog - 1, %d1
4:      move.b  (%a2)+, (%a3)+
        dbra    %d1, 4b
        move.w  #0, Z80_RESET
        move.w  #0, Z80_BUSREQ
        move.w  #0x100, Z80_RESET

        moveq   #0, %d6
        moveq   #0, %d7
        clr.l   FRAMES
        clr.l   LOOPS
        move.w  #0x2000, %sr

main_loop:
        addq.l  #1, LOOPS
        addq.w  #1, %d6
        andi.w  #0x3FF, %d6
        bne.s   main_loop
        move.w  #0x100, Z80_BUSREQ
5:      btst    #0, Z80_BUSREQ
        bne.s   5b
        move.b  0xA00100, Z80_SEEN
        move.w  #0, Z80_BUSREQ
        bra.s   main_loop

hint:
        move.l  #0xC0000000, VDP_CTRL   | CRAM 0: backdrop
        addi.w  #0x0122, %d7
        andi.w  #0x0EEE, %d7
        move.w  %d7, VDP_DATA
        rte

vint:
        move.l  %d0, -(%sp)
        addq.l  #1, FRAMES
        move.l  FRAMES, %d0
        lsl.w   #1, %d0
        move.w  %d0, %d7
        move.l  #0x7C000003, VDP_CTRL   | horizontal scroll
        move.w  %d0, VDP_DATA
        move.l  (%sp)+, %d0
        rte

idle_exception:
        rte

        md_vdp_regs r0=0x8014, r1=0x8174, r10=0x8A07

        .balign 2
z80_prog:
        .incbin "@Z80_BIN@"
z80_prog_end:
        .balign 2
