| Busy Mega Drive program: 80 sprites (2 x 2 cells, all four palettes, half
| of them with priority; palette 3's colours 14 and 15 are the shadow and
| highlight operators) move every frame over two planes in shadow/highlight
| mode, plane A scrolls, and the Z80 streams DAC samples beside an FM tone.
        .equ    VDP_DATA, 0xC00000
        .equ    VDP_CTRL, 0xC00004
        .equ    Z80_BUSREQ, 0xA11100
        .equ    Z80_RESET, 0xA11200
        .equ    FRAMES, 0xFF0000        | vertical interrupts (long)

        .include "md_start.inc"

        .include "md_cart.inc"
        md_cart "BUSY PROGRAM                                    ", "GM 00000004-00"
start:
        md_unlock
        md_vdp_setup

        | patterns 1-5 at VRAM 0x20: row y of pattern n in colour (y + 2n) & 15
        move.l  #0x40200000, (%a1)
        moveq   #1, %d2                 | pattern
2:      moveq   #0, %d3                 | row
3:      move.w  %d3, %d0
        add.w   %d2, %d0
        add.w   %d2, %d0
        bsr     row_of_colour
        move.l  %d0, (%a0)
        addq.w  #1, %d3
        cmpi.w  #8, %d3
        bne.s   3b
        addq.w  #1, %d2
        cmpi.w  #6, %d2
        bne.s   2b

        | plane A at 0xC000: 1 + ((x + y) & 3), priority on every third;
        | plane B at 0xE000: pattern 2 in palette 1
        move.l  #0x40000003, (%a1)
        move.w  #64 * 32 - 1, %d3
        moveq   #0, %d2
4:      move.w  %d2, %d0
        move.w  %d2, %d1
        lsr.w   #6, %d1
        add.w   %d1, %d0
        andi.w  #3, %d0
        addq.w  #1, %d0
        move.w  %d2, %d1
        divu.w  #3, %d1
        swap    %d1
        tst.w   %d1
        bne.s   5f
        ori.w   #0x8000, %d0
5:      move.w  %d0, (%a0)
        addq.w  #1, %d2
        dbra    %d3, 4b
        move.l  #0x60000003, (%a1)
        move.w  #64 * 32 - 1, %d3
6:      move.w  #0x2002, (%a0)
        dbra    %d3, 6b

        md_ramp_colours

        | Z80: take the bus, copy the program, reset and let it run
        move.w  #0x100, Z80_BUSREQ
        move.w  #0x100, Z80_RESET
8:      btst    #0, Z80_BUSREQ
        bne.s   8b
        lea     z80_prog(%pc), %a2
        lea     0xA00000, %a3
        move.w  #z80_prog_end - z80_prog - 1, %d1
9:      move.b  (%a2)+, (%a3)+
        dbra    %d1, 9b
        move.w  #0, Z80_RESET
        move.w  #0, Z80_BUSREQ
        move.w  #0x100, Z80_RESET

        md_run_on_vint

        md_row_of_colour

| Each frame: plane A one pixel further, and the 80 sprites rewritten:
| sprite i at x = 128 + ((37 i + f (1 + (i & 3))) & 511) - 96,
| y = 128 + ((23 i + f) & 255), 2 x 2 cells, link i + 1 (the last 0),
| pattern 5, palette i & 3, priority where i & 4.
vint:
        movem.l %d0-%d5/%a0-%a1, -(%sp)
        lea     VDP_CTRL, %a1
        lea     VDP_DATA, %a0
        addq.l  #1, FRAMES
        move.l  FRAMES, %d5
        move.l  #0x7C000003, (%a1)      | horizontal scroll of plane A
        move.w  %d5, (%a0)
        move.l  #0x70000003, (%a1)      | sprite table 0xF000
        moveq   #0, %d4                 | i
1:      move.w  %d4, %d0
        mulu.w  #23, %d0
        add.w   %d5, %d0
        andi.w  #255, %d0
        addi.w  #128, %d0
        move.w  %d0, (%a0)              | y
        move.w  %d4, %d0
        addq.w  #1, %d0
        cmpi.w  #80, %d0
        bne.s   2f
        moveq   #0, %d0
2:      ori.w   #0x0500, %d0            | 2 x 2 cells, link
        move.w  %d0, (%a0)
        move.w  %d4, %d0
        andi.w  #3, %d0
        ror.w   #3, %d0                 | palette in bits 13-14
        move.w  %d4, %d1
        andi.w  #4, %d1
        ror.w   #3, %d1                 | bit 2 -> bit 15: priority
        or.w    %d1, %d0
        ori.w   #5, %d0
        move.w  %d0, (%a0)              | pattern 5
        move.w  %d4, %d0
        mulu.w  #37, %d0
        move.w  %d4, %d1
        andi.w  #3, %d1
        addq.w  #1, %d1
        mulu.w  %d5, %d1
        add.w   %d1, %d0
        andi.w  #511, %d0
        addi.w  #32, %d0
        move.w  %d0, (%a0)              | x
        addq.w  #1, %d4
        cmpi.w  #80, %d4
        bne.s   1b
        movem.l (%sp)+, %d0-%d5/%a0-%a1
        rte

idle_exception:
        rte

        md_vdp_regs r12=0x8C89

        .balign 2
z80_prog:
        .incbin "@BUSY_Z80_BIN@"
z80_prog_end:
        .balign 2
