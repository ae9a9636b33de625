| Planes that cover each other: plane A and the window opaque in every
| pixel but one (row 3 of pattern 9, on two cells), plane B under them with
| priority on some cells, per-line scroll by pixels and cells moving every
| frame. Every 16 frames the next of eight set-ups: shadow/highlight on or
| off, the window beside plane A or on lines, two-cell vertical scroll.
        .equ    VDP_DATA, 0xC00000
        .equ    VDP_CTRL, 0xC00004
        .equ    FRAMES, 0xFF0000        | vertical interrupts (long)

        .include "md_start.inc"

        .include "md_cart.inc"
        md_cart "COVERING PLANES                                 ", "GM 00000007-00"
start:
        md_unlock
        md_vdp_setup
        move.w  #0x832C, (%a1)          | window at 0xB000

        | patterns 1-9 at VRAM 0x20: row y of pattern n in colour
        | 1 + (y + n) mod 15; pattern 9's row 3 with its last pixel 0
        move.l  #0x40200000, (%a1)
        moveq   #1, %d2                 | pattern
2:      moveq   #0, %d3                 | row
3:      move.w  %d3, %d0
        add.w   %d2, %d0
        ext.l   %d0
        divu.w  #15, %d0
        swap    %d0
        addq.w  #1, %d0
        bsr     row_of_colour
        cmpi.w  #9, %d2
        bne.s   4f
        cmpi.w  #3, %d3
        bne.s   4f
        andi.l  #0xFFFFFFF0, %d0
4:      move.l  %d0, (%a0)
        addq.w  #1, %d3
        cmpi.w  #8, %d3
        bne.s   3b
        addq.w  #1, %d2
        cmpi.w  #10, %d2
        bne.s   2b

        move.l  #0x40000003, (%a1)      | plane A at 0xC000
        lea     name_a(%pc), %a3
        bsr     fill_names
        move.l  #0x60000003, (%a1)      | plane B at 0xE000
        lea     name_b(%pc), %a3
        bsr     fill_names
        move.l  #0x70000002, (%a1)      | window at 0xB000
        lea     name_w(%pc), %a3
        bsr     fill_names

        md_ramp_colours

        | column scroll values for the two-cell set-up
        move.l  #0x40000010, (%a1)
        moveq   #0, %d0
        moveq   #39, %d3
16:     move.w  %d0, (%a0)
        addi.w  #13, %d0
        dbra    %d3, 16b

        md_run_on_vint

        md_row_of_colour

        md_fill_names

| Plane A: pattern 1 + ((x + 2y) & 7), palette x & 3, priority where x + y
| is a multiple of 3; cells (10, 5) and (11, 9) pattern 9, the second
| flipped (its hole on the left).
name_a:
        move.w  %d4, %d0
        add.w   %d0, %d0
        add.w   %d5, %d0
        andi.w  #7, %d0
        addq.w  #1, %d0
        move.w  %d5, %d1
        andi.w  #3, %d1
        ror.w   #3, %d1
        or.w    %d1, %d0
        move.w  %d4, %d1
        add.w   %d5, %d1
        ext.l   %d1
        divu.w  #3, %d1
        swap    %d1
        tst.w   %d1
        bne.s   1f
        ori.w   #0x8000, %d0
1:      cmpi.w  #10, %d5
        bne.s   2f
        cmpi.w  #5, %d4
        bne.s   2f
        move.w  #9, %d0
2:      cmpi.w  #11, %d5
        bne.s   3f
        cmpi.w  #9, %d4
        bne.s   3f
        move.w  #0x0809, %d0
3:      rts

| Plane B: pattern 1 + (x & 7) in palette 2, priority on the odd cells of
| rows 20 and on.
name_b:
        move.w  %d5, %d0
        andi.w  #7, %d0
        ori.w   #0x4001, %d0
        cmpi.w  #20, %d4
        blt.s   1f
        btst    #0, %d5
        beq.s   1f
        ori.w   #0x8000, %d0
1:      rts

| The window: pattern 1 + ((x + y) & 7) in palette 3, priority on the even
| cells.
name_w:
        move.w  %d5, %d0
        add.w   %d4, %d0
        andi.w  #7, %d0
        ori.w   #0x6001, %d0
        btst    #0, %d5
        bne.s   1f
        ori.w   #0x8000, %d0
1:      rts

| Each frame f: line l's scroll, plane A f + l (f & 3) (by whole cells on
| every fourth frame: 8 (f + l)), plane B 2 f + l; every 16 frames the
| registers of set-up (f / 16) & 7.
vint:
        movem.l %d0-%d5/%a0-%a2, -(%sp)
        lea     VDP_CTRL, %a1
        lea     VDP_DATA, %a0
        addq.l  #1, FRAMES
        move.l  FRAMES, %d5
        move.l  #0x7C000003, (%a1)      | scroll table 0xFC00
        moveq   #0, %d4                 | line
        move.w  %d5, %d2
        andi.w  #3, %d2                 | plane A's step per line
1:      move.w  %d4, %d0
        mulu.w  %d2, %d0
        add.w   %d5, %d0
        tst.w   %d2
        bne.s   2f
        move.w  %d5, %d0
        add.w   %d4, %d0
        lsl.w   #3, %d0
2:      move.w  %d0, (%a0)              | plane A
        move.w  %d5, %d0
        add.w   %d0, %d0
        add.w   %d4, %d0
        move.w  %d0, (%a0)              | plane B
        addq.w  #1, %d4
        cmpi.w  #224, %d4
        bne.s   1b
        move.w  %d5, %d0
        andi.w  #15, %d0
        bne.s   3f
        move.w  %d5, %d0
        lsr.w   #4, %d0
        andi.w  #7, %d0
        lsl.w   #3, %d0
        lea     setups(%pc), %a2
        adda.w  %d0, %a2
        move.w  (%a2)+, (%a1)           | r11
        move.w  (%a2)+, (%a1)           | r12
        move.w  (%a2)+, (%a1)           | r17
        move.w  (%a2)+, (%a1)           | r18
3:      movem.l (%sp)+, %d0-%d5/%a0-%a2
        rte

idle_exception:
        rte

| r11, r12, r17, r18 of each set-up
setups:
        .word   0x8B03, 0x8C81, 0x9100, 0x9200 | per-line scroll
        .word   0x8B03, 0x8C89, 0x9100, 0x9200 | shadow/highlight
        .word   0x8B03, 0x8C89, 0x9185, 0x9200 | window right of pair 5
        .word   0x8B03, 0x8C81, 0x9103, 0x9200 | window left, 3 pairs
        .word   0x8B03, 0x8C89, 0x9100, 0x920A | window lines 0-79
        .word   0x8B07, 0x8C89, 0x9100, 0x9200 | two-cell vertical scroll
        .word   0x8B02, 0x8C81, 0x9100, 0x9200 | per-cell scroll
        .word   0x8B00, 0x8C89, 0x9100, 0x9200 | whole-screen scroll

        md_vdp_regs r12=0x8C81
        .balign 2
