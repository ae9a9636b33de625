| Registers written through a still picture: planes A and B, the window on
| the lines from 128 down, nothing moving. A line interrupt every 32 lines
| writes r15 and r19 with the values they hold or others, the backdrop
| colour (r7) with the interrupt's number, and the register of the phase:
| its first value, or in even frames from the third interrupt on (after
| line 95) its second; the frame interrupt puts every register of the
| table back. (An odd frame's lines, kept, are those of the next frame up
| to line 95, and not below.) Every 8 frames the next phase: none, then r2, r3, r4,
| r11, r12, r13, r16, r17, r18, r0 and r1 in turn.
        .equ    VDP_DATA, 0xC00000
        .equ    VDP_CTRL, 0xC00004
        .equ    FRAMES, 0xFF0000        | vertical interrupts (long)
        .equ    HFRAME, 0xFF0004        | line interrupts this frame (word)
        .equ    PHASES, 12

        .include "md_start.inc"
        .include "md_cart.inc"

        md_cart "REGISTERS OVER A STILL PICTURE                  ", "GM 00000000-00", hint
start:
        md_unlock
        md_vdp_setup
        move.w  #0x832C, (%a1)          | window at 0xB000
        move.w  #0x9100, (%a1)
        move.w  #0x9290, (%a1)          | the window on lines 128 and down
        clr.w   HFRAME

        | patterns 1-8 at VRAM 0x20: row y of pattern n in colour
        | 1 + (y + 2n) mod 15
        move.l  #0x40200000, (%a1)
        moveq   #1, %d2
1:      moveq   #0, %d3
2:      move.w  %d2, %d0
        add.w   %d0, %d0
        add.w   %d3, %d0
        ext.l   %d0
        divu.w  #15, %d0
        swap    %d0
        addq.w  #1, %d0
        bsr     row_of_colour
        move.l  %d0, (%a0)
        addq.w  #1, %d3
        cmpi.w  #8, %d3
        bne.s   2b
        addq.w  #1, %d2
        cmpi.w  #9, %d2
        bne.s   1b

        lea     name_tables(%pc), %a2
        moveq   #4, %d7
3:      move.l  (%a2)+, (%a1)
        movea.l (%a2)+, %a3
        bsr     fill_names
        dbra    %d7, 3b

        move.l  #0x7C000003, (%a1)      | whole-screen scroll: A 5, B 3
        move.w  #5, (%a0)
        move.w  #3, (%a0)

        md_ramp_colours
        md_run_on_vint

        md_row_of_colour

        md_fill_names

| d0 = 1 + (d0 & 7)
pattern_of:
        andi.w  #7, %d0
        addq.w  #1, %d0
        rts

| Plane A: pattern (x + y) & 7 (0: a hole that shows plane B), palette
| x & 3, priority on odd rows.
name_a:
        move.w  %d5, %d0
        add.w   %d4, %d0
        bsr     pattern_of
        subq.w  #1, %d0
        move.w  %d5, %d1
        andi.w  #3, %d1
        ror.w   #3, %d1
        or.w    %d1, %d0
        btst    #0, %d4
        beq.s   1f
        ori.w   #0x8000, %d0
1:      rts

| The other plane A: pattern 1 + ((2x + y) & 7) in palette 2.
name_a2:
        move.w  %d5, %d0
        add.w   %d0, %d0
        add.w   %d4, %d0
        bsr     pattern_of
        ori.w   #0x4000, %d0
        rts

| Plane B: pattern 1 + ((x / 2 + 3y) & 7) in palette 1, priority on odd
| cells.
name_b:
        move.w  %d4, %d0
        mulu.w  #3, %d0
        move.w  %d5, %d1
        lsr.w   #1, %d1
        add.w   %d1, %d0
        bsr     pattern_of
        ori.w   #0x2000, %d0
        btst    #0, %d5
        beq.s   1f
        ori.w   #0x8000, %d0
1:      rts

| The window: pattern 1 + (x & 7) in palette 3.
name_w:
        move.w  %d5, %d0
        bsr     pattern_of
        ori.w   #0x6000, %d0
        rts

| The other window: pattern 1 + (y & 7), upside down.
name_w2:
        move.w  %d4, %d0
        bsr     pattern_of
        ori.w   #0x1000, %d0
        rts

| a2: the phase's entry in phases (FRAMES / 8 mod PHASES)
phase_entry:
        move.l  FRAMES, %d0
        lsr.l   #3, %d0
        divu.w  #PHASES, %d0
        swap    %d0
        andi.l  #0xFFFF, %d0
        lsl.w   #2, %d0
        lea     phases(%pc), %a2
        adda.w  %d0, %a2
        rts

| Line interrupt k of the frame (from 1): r15 as it is, r19 = k, r7 = k,
| then the phase's register, its second value from k = 3 on in even
| frames.
hint:
        move.w  #0x2700, %sr
        movem.l %d0-%d1/%a0-%a2, -(%sp)
        lea     VDP_CTRL, %a1
        addq.w  #1, HFRAME
        move.w  HFRAME, %d1
        move.w  #0x8F02, (%a1)
        move.w  %d1, %d0
        ori.w   #0x9300, %d0
        move.w  %d0, (%a1)
        move.w  %d1, %d0
        andi.w  #15, %d0
        ori.w   #0x8700, %d0
        move.w  %d0, (%a1)
        bsr     phase_entry
        btst    #0, FRAMES + 3
        bne.s   1f
        cmpi.w  #3, %d1
        blt.s   1f
        addq.l  #2, %a2
1:      move.w  (%a2), (%a1)
        movem.l (%sp)+, %d0-%d1/%a0-%a2
        rte

| Each frame: every register of the phases back to its first value, the
| backdrop colour 0, the frame counted.
vint:
        movem.l %d0-%d1/%a0-%a2, -(%sp)
        lea     VDP_CTRL, %a1
        clr.w   HFRAME
        move.w  #0x8700, (%a1)
        lea     phases(%pc), %a2
        moveq   #PHASES - 1, %d1
1:      move.w  (%a2), (%a1)
        addq.l  #4, %a2
        dbra    %d1, 1b
        addq.l  #1, FRAMES
        movem.l (%sp)+, %d0-%d1/%a0-%a2
        rte

idle_exception:
        rte

| Each name table's write command and the routine of its names
name_tables:
        .long   0x40000003, name_a      | plane A at 0xC000
        .long   0x40000002, name_a2     | the other plane A, 0x8000
        .long   0x60000003, name_b      | plane B at 0xE000
        .long   0x70000002, name_w      | window at 0xB000
        .long   0x50000003, name_w2     | the other window, 0xD000

| Each phase's register: its first value, its second
phases:
        .word   0x8F02, 0x8F02          | none
        .word   0x8230, 0x8220          | plane A at 0xC000, 0x8000
        .word   0x832C, 0x8334          | window at 0xB000, 0xD000
        .word   0x8407, 0x8406          | plane B at 0xE000, 0xC000
        .word   0x8B00, 0x8B03          | whole-screen scroll, per line
        .word   0x8C81, 0x8C89          | shadow/highlight off, on
        .word   0x8D3F, 0x8D3E          | scroll table at 0xFC00, 0xF800
        .word   0x9001, 0x9003          | planes 64 x 32, 128 x 32
        .word   0x9100, 0x9190          | no window beside plane A, right of cell 32
        .word   0x9290, 0x9288          | the window from line 128, 64
        .word   0x8014, 0x8034          | left column shown, blanked
        .word   0x8174, 0x8134          | display on, off

        md_vdp_regs r0=0x8014, r12=0x8C81, r10=0x8A1F
        .balign 2
