| Rows that repeat: patterns whose rows repeat in runs (solid, halves,
| pairs, one pixel off, the last row apart, every row its own), upright and
| flipped on planes A and B and the window, scrolled by a pixel each frame
| and vertically apart, two sprites; a line interrupt every 20 lines writes
| in turn a name of plane A, a row of pattern 2 and plane A's vertical
| scroll. Every 16 frames the next of four set-ups: whole-screen or per-line
| scroll (in runs of three lines), shadow/highlight off or on, the window
| over the top 32 lines or not.
        .equ    VDP_DATA, 0xC00000
        .equ    VDP_CTRL, 0xC00004
        .equ    FRAMES, 0xFF0000        | vertical interrupts (long)
        .equ    HCOUNT, 0xFF0004        | line interrupts (word)
        .equ    HFRAME, 0xFF0006        | line interrupts this frame (word)
        .equ    VSA, 0xFF0008           | plane A's vertical scroll (word)

        .include "md_start.inc"
        .include "md_cart.inc"

        md_cart "REPEATING ROWS                                  ", "GM 00000011-00", hint
start:
        md_unlock
        md_vdp_setup
        move.w  #0x832C, (%a1)          | window at 0xB000
        clr.w   HCOUNT
        clr.w   HFRAME
        clr.w   VSA

        | patterns 1-6 at VRAM 0x20 from the table; pattern 4's row 3 with
        | its last pixel 0
        move.l  #0x40200000, (%a1)
        lea     pattern_rows(%pc), %a3
        moveq   #47, %d3
1:      moveq   #0, %d0
        move.b  (%a3)+, %d0
        bsr     row_of_colour
        cmpi.w  #47 - 27, %d3
        bne.s   2f
        andi.l  #0xFFFFFFF0, %d0
2:      move.l  %d0, (%a0)
        dbra    %d3, 1b

        move.l  #0x40000003, (%a1)      | plane A at 0xC000
        lea     name_a(%pc), %a3
        bsr     fill_names
        move.l  #0x60000003, (%a1)      | plane B at 0xE000
        lea     name_b(%pc), %a3
        bsr     fill_names
        move.l  #0x70000002, (%a1)      | window at 0xB000
        lea     name_w(%pc), %a3
        bsr     fill_names

        | two sprites at 0xF000
        move.l  #0x70000003, (%a1)
        lea     sprites(%pc), %a3
        moveq   #7, %d3
3:      move.w  (%a3)+, (%a0)
        dbra    %d3, 3b

        md_ramp_colours
        md_run_on_vint

        md_row_of_colour

        md_fill_names

| d0 = 1 + (d0 mod d1)
mod_name:
        ext.l   %d0
        divu.w  %d1, %d0
        swap    %d0
        addq.w  #1, %d0
        rts

| Plane A: pattern of_a[(x / 4 + y) & 7], on rows y = 0 mod 7 pattern 6
| at x = 10; palette x & 3, flipped across where x & 2, upside down where
| (x + y) & 4, priority on odd rows.
name_a:
        move.w  %d5, %d0
        lsr.w   #2, %d0
        add.w   %d4, %d0
        andi.w  #7, %d0
        move.b  of_a(%pc, %d0.w), %d0
        cmpi.w  #10, %d5
        bne.s   1f
        move.w  %d4, %d1
        ext.l   %d1
        divu.w  #7, %d1
        swap    %d1
        tst.w   %d1
        bne.s   1f
        moveq   #6, %d0
1:      move.w  %d5, %d1
        andi.w  #3, %d1
        ror.w   #3, %d1
        or.w    %d1, %d0
        btst    #1, %d5
        beq.s   2f
        ori.w   #0x0800, %d0
2:      move.w  %d5, %d1
        add.w   %d4, %d1
        btst    #2, %d1
        beq.s   3f
        ori.w   #0x1000, %d0
3:      btst    #0, %d4
        beq.s   4f
        ori.w   #0x8000, %d0
4:      rts
of_a:   .byte   1, 1, 2, 1, 1, 4, 1, 1

| Plane B: pattern of_b[(x / 8 + y) & 7] in palette 2, upside down where
| y & 2, priority on odd cells.
name_b:
        move.w  %d5, %d0
        lsr.w   #3, %d0
        add.w   %d4, %d0
        andi.w  #7, %d0
        move.b  of_b(%pc, %d0.w), %d0
        ori.w   #0x4000, %d0
        btst    #1, %d4
        beq.s   1f
        ori.w   #0x1000, %d0
1:      btst    #0, %d5
        beq.s   2f
        ori.w   #0x8000, %d0
2:      rts
of_b:   .byte   1, 1, 1, 1, 5, 1, 1, 1

| The window: pattern 1 + ((x / 2 + y) mod 5) in palette 3, upside down on
| odd cells.
name_w:
        move.w  %d5, %d0
        lsr.w   #1, %d0
        add.w   %d4, %d0
        moveq   #5, %d1
        bsr     mod_name
        ori.w   #0x6000, %d0
        btst    #0, %d5
        beq.s   1f
        ori.w   #0x1000, %d0
1:      rts

| d0: a VRAM address; its write command to the control port at a1
vram_command:
        move.l  %d1, -(%sp)
        moveq   #0, %d1
        move.w  %d0, %d1
        andi.w  #0x3FFF, %d1
        swap    %d1
        rol.w   #2, %d0
        andi.w  #3, %d0
        move.w  %d0, %d1
        ori.l   #0x40000000, %d1
        move.l  %d1, (%a1)
        move.l  (%sp)+, %d1
        rts

| Each line interrupt n (the k-th of its frame, after line 20 k - 1): n mod
| 3 = 0, plane A's names along the cell row of line 20 k + 2 become pattern 3
| (or 1 where n & 2); 1, pattern 2's row 2 becomes colour n & 15; 2, plane
| A's vertical scroll becomes frames + n.
hint:
        move.w  #0x2700, %sr
        movem.l %d0-%d2/%a0-%a1, -(%sp)
        lea     VDP_CTRL, %a1
        lea     VDP_DATA, %a0
        addq.w  #1, HCOUNT
        addq.w  #1, HFRAME
        move.w  HCOUNT, %d2
        moveq   #0, %d0
        move.w  %d2, %d0
        divu.w  #3, %d0
        swap    %d0
        tst.w   %d0
        beq.s   1f
        subq.w  #1, %d0
        beq.s   2f
        move.l  #0x40000010, (%a1)
        move.w  %d2, %d0
        add.w   FRAMES + 2, %d0
        move.w  %d0, VSA
        move.w  %d0, (%a0)
        bra.s   9f
1:      move.w  HFRAME, %d0
        mulu.w  #20, %d0
        addq.w  #2, %d0
        add.w   VSA, %d0
        lsr.w   #3, %d0
        andi.w  #31, %d0
        lsl.w   #7, %d0
        addi.w  #0xC000, %d0
        bsr     vram_command
        moveq   #3, %d0
        btst    #1, %d2
        beq.s   3f
        moveq   #1, %d0
3:      moveq   #63, %d1
4:      move.w  %d0, (%a0)
        dbra    %d1, 4b
        bra.s   9f
2:      move.w  #0x0048, %d0
        bsr     vram_command
        move.w  %d2, %d0
        bsr     row_of_colour
        move.l  %d0, (%a0)
9:      movem.l (%sp)+, %d0-%d2/%a0-%a1
        rte

| Each frame f: line l's scroll, plane A f + l / 3, plane B 2 f; vertical
| scroll, plane A f / 2, plane B f; every 16 frames the registers of
| set-up (f / 16) & 3.
vint:
        movem.l %d0-%d5/%a0-%a2, -(%sp)
        lea     VDP_CTRL, %a1
        lea     VDP_DATA, %a0
        addq.l  #1, FRAMES
        move.l  FRAMES, %d5
        move.l  #0x7C000003, (%a1)      | scroll table 0xFC00
        moveq   #0, %d4                 | line
1:      moveq   #0, %d0
        move.w  %d4, %d0
        divu.w  #3, %d0
        add.w   %d5, %d0
        move.w  %d0, (%a0)              | plane A
        move.w  %d5, %d0
        add.w   %d0, %d0
        move.w  %d0, (%a0)              | plane B
        addq.w  #1, %d4
        cmpi.w  #224, %d4
        bne.s   1b
        clr.w   HFRAME
        move.l  #0x40000010, (%a1)      | VSRAM 0
        move.w  %d5, %d0
        lsr.w   #1, %d0
        move.w  %d0, VSA
        move.w  %d0, (%a0)
        move.w  %d5, (%a0)
        move.w  %d5, %d0
        andi.w  #15, %d0
        bne.s   3f
        move.w  %d5, %d0
        lsr.w   #4, %d0
        andi.w  #3, %d0
        mulu.w  #6, %d0
        lea     setups(%pc), %a2
        adda.w  %d0, %a2
        move.w  (%a2)+, (%a1)           | r11
        move.w  (%a2)+, (%a1)           | r12
        move.w  (%a2)+, (%a1)           | r18
3:      movem.l (%sp)+, %d0-%d5/%a0-%a2
        rte

idle_exception:
        rte

| r11, r12, r18 of each set-up
setups:
        .word   0x8B00, 0x8C81, 0x9200  | whole-screen scroll
        .word   0x8B03, 0x8C81, 0x9204  | per-line scroll, window lines 0-31
        .word   0x8B00, 0x8C89, 0x9204  | shadow/highlight, window lines 0-31
        .word   0x8B03, 0x8C89, 0x9200  | per-line scroll, shadow/highlight

| rows 0-7 of patterns 1-6 by colour
pattern_rows:
        .byte   1, 1, 1, 1, 1, 1, 1, 1
        .byte   2, 2, 2, 2, 3, 3, 3, 3
        .byte   4, 4, 5, 5, 6, 6, 7, 7
        .byte   8, 8, 8, 8, 8, 8, 8, 8
        .byte   9, 9, 9, 9, 9, 9, 9, 10
        .byte   11, 12, 13, 14, 15, 1, 2, 3

| sprite 0: 1 x 1 cell of pattern 3 at (60, 50); sprite 1: 2 x 2 cells of
| pattern 1 in palette 1 at (200, 100)
sprites:
        .word   128 + 50, 0x0001, 0x0003, 128 + 60
        .word   128 + 100, 0x0500, 0x2001, 128 + 200

        md_vdp_regs r0=0x8014, r12=0x8C81, r10=0x8A13
        .balign 2
