| Mega CD boot ROM stand-in for the run-ahead tests: copies the sub-CPU's
| program into PRG-RAM, releases the sub-CPU, then every frame interrupt
| raises the sub-CPU's level 2, passes the pad bits in a command word and
| recolours the backdrop from the sub-CPU's answer.
        .equ    VDP_DATA, 0xC00000
        .equ    VDP_CTRL, 0xC00004
        .equ    PAD_DATA, 0xA10003
        .equ    PAD_CTRL, 0xA10009
        .equ    FRAMES, 0xFF0000
        .equ    LOOPS, 0xFF0004
        .equ    PAD, 0xFF0008

        .include "cd_start.inc"
        .text
        rom_start "CD STATE TEST", BR, vint
start:
        move.w  #0x2700, %sr
        sub_copy 0x020000
        move.b  #1, 0xA12001            | sub-CPU out of reset, bus released
        move.b  #0x40, PAD_CTRL         | TH an output
        lea     VDP_CTRL, %a1
        move.w  (%a1), %d0
        lea     vdp_regs(%pc), %a2
        moveq   #(vdp_regs_end - vdp_regs) / 2 - 1, %d1
2:      move.w  (%a2)+, (%a1)
        dbra    %d1, 2b
        clr.l   FRAMES
        clr.l   LOOPS
        move.w  #0x2000, %sr
main_loop:
        addq.l  #1, LOOPS
        move.b  #0x40, PAD_DATA
        nop
        nop
        move.b  PAD_DATA, %d0
        move.b  #0x00, PAD_DATA
        nop
        nop
        move.b  PAD_DATA, %d1
        lsl.w   #8, %d1
        move.b  %d0, %d1
        move.w  %d1, PAD
        move.w  %d1, 0xA12010           | command word 0
        bra.s   main_loop

vint:
        movem.l %d0/%a0, -(%sp)
        addq.l  #1, FRAMES
        move.b  #1, 0xA12000            | sub-CPU level 2
        move.l  #0xC0000000, VDP_CTRL   | CRAM 0: backdrop
        move.w  0xA12020, %d0           | status word 0
        add.w   FRAMES+2, %d0
        andi.w  #0x0EEE, %d0
        move.w  %d0, VDP_DATA
        movem.l (%sp)+, %d0/%a0
        rte

idle_exception:
        rte

vdp_regs:
        .word   0x8004
        .word   0x8174                  | display, frame interrupt, DMA, mode 5
        .word   0x8230
        .word   0x8407
        .word   0x8578
        .word   0x8700
        .word   0x8C81
        .word   0x8D3F
        .word   0x8F02
        .word   0x9001
vdp_regs_end:

        rom_end "@CD_SUB_BIN@"
