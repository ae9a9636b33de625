| The 68000 polls the VDP status for the blanking (bit 3) while two
| overlapping sprites set the collision flag (bit 5) on the lines they
| cover: the first status read of each line's run reads the flag and clears
| it, the later ones read it clear. A line interrupt every other line
| gathers what the poll left in d3 (the last word it read). Work RAM from
| 0xFF0000 (longs): +0 blanking periods seen, +4 status words read with
| the flag set; word +0xA: the words d3 held at the line interrupts, ORed.
        .include "programs/md_header.s"
        .equ RESULTS, 0xFF0000

start:  md_start
        lea     0xC00000, %a0
        clr.l   RESULTS
        clr.l   RESULTS+4
        clr.l   RESULTS+8
        moveq   #0, %d3
        move.w  #0x8014, (%a1)          | line interrupt on
        move.w  #0x8144, (%a1)          | display on, mode 5
        move.w  #0x8A01, (%a1)          | a line interrupt every other line
        move.w  #0x8578, (%a1)          | sprites at 0xF000
        move.w  #0x8C81, (%a1)          | H40
        move.w  #0x8F02, (%a1)
| tile 1: every pixel colour 1
        move.l  #0x40200000, (%a1)
        moveq   #7, %d0
1:      move.l  #0x11111111, (%a0)
        dbra    %d0, 1b
| two 1 x 1 sprites of tile 1, four pixels apart, linked
        move.l  #0x70000003, (%a1)
        move.l  #0x00BC0001, (%a0)
        move.l  #0x000100BC, (%a0)
        move.l  #0x00BC0000, (%a0)
        move.l  #0x000100C0, (%a0)
        move.w  #0x2000, %sr

frame:
1:      move.w  0xC00004, %d1           | until the blanking
        btst    #5, %d1
        beq.s   2f
        addq.l  #1, RESULTS+4
2:      btst    #3, %d1
        beq.s   1b
        addq.l  #1, RESULTS
3:      move.w  (%a1), %d2              | until the active lines
        btst    #3, %d2
        bne.s   3b
| the status polled in the loop's short form through the lines the
| sprites cover
4:      move.w  (%a1), %d3
        btst    #3, %d3
        beq.s   4b
        addq.l  #1, RESULTS
5:      move.w  (%a1), %d3
        btst    #3, %d3
        bne.s   5b
        bra.s   frame

hint_handler:
        or.w    %d3, RESULTS+0xA
        rte

vint_handler:
        rte

idle:   bra.s   idle
