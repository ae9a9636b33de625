| Sprites rewritten all through the frame: the main loop writes the 80
| entries of the table over and over (each pass moves them), so writes land
| on any line. Sprites 0-23 share the same lines (past the line limit and
| the pixel budget), the others spread; every eighth frame the links change
| (the chain stepping by two, looping back, running past the table). The
| line interrupt reads the status (overflow and collision) into 0xFF1000 +
| line, and on some frames turns shadow/highlight on or moves the table base
| in the middle of the frame; the frame interrupt sets the width, interlace
| and shadow/highlight from the frame count. 0xFF0000: frames (word).
        .include "programs/md_header.s"
        .include "md_cart.inc"
        .equ    FRAMES, 0xFF0000
        .equ    PASSES, 0xFF0002
        .equ    REG12, 0xFF0004
        .equ    LINES, 0xFF1000
start:  md_start
        lea     0xC00000, %a0
        lea     regs(%pc), %a2
        moveq   #(regs_end - regs) / 2 - 1, %d1
1:      move.w  (%a2)+, (%a1)
        dbra    %d1, 1b
        | patterns 1-4 at 0x20: row y of pattern n in colour (y + 3n) & 15
        move.l  #0x40200000, (%a1)
        moveq   #1, %d2
2:      moveq   #0, %d3
3:      move.w  %d3, %d0
        add.w   %d2, %d0
        add.w   %d2, %d0
        add.w   %d2, %d0
        bsr     row_of_colour
        move.l  %d0, (%a0)
        addq.w  #1, %d3
        cmpi.w  #8, %d3
        bne.s   3b
        addq.w  #1, %d2
        cmpi.w  #5, %d2
        bne.s   2b
        | plane B at 0xE000: pattern 1 + (n & 3), priority on every third
        move.l  #0x60000003, (%a1)
        move.w  #64 * 32 - 1, %d3
        moveq   #0, %d2
4:      move.w  %d2, %d0
        andi.w  #3, %d0
        addq.w  #1, %d0
        move.w  %d2, %d1
        andi.w  #7, %d1
        cmpi.w  #3, %d1
        bcc.s   5f
        ori.w   #0x8000, %d0
5:      move.w  %d0, (%a0)
        addq.w  #1, %d2
        dbra    %d3, 4b
        | colours: c += 0x246, AND 0xEEE, all 64
        move.l  #0xC0000000, (%a1)
        moveq   #0, %d0
        moveq   #63, %d3
6:      move.w  %d0, (%a0)
        addi.w  #0x0246, %d0
        andi.w  #0x0EEE, %d0
        dbra    %d3, 6b
        clr.l   FRAMES
        move.w  #0x8174, (%a1)          | display on, frame interrupt
        move.w  #0x8014, (%a1)          | line interrupt
        move.w  #0x2000, %sr

| d5: frame, d6: pass, d4: sprite i
| (each entry's command and words with interrupts masked: the line
| interrupt writes registers)
main:   addq.w  #1, PASSES
        move.w  PASSES, %d6
        move.w  FRAMES, %d5
        moveq   #0, %d4
7:      | y: sprites 0-23 on the same lines, the others spread
        move.w  %d6, %d0
        andi.w  #63, %d0
        addi.w  #128 + 60, %d0
        cmpi.w  #24, %d4
        bcs.s   8f
        move.w  %d4, %d0
        mulu.w  #13, %d0
        move.w  %d6, %d1
        add.w   %d1, %d1
        add.w   %d6, %d1
        add.w   %d1, %d0
        andi.w  #255, %d0
        addi.w  #128 - 16, %d0
8:      move.w  %d0, %d7
        swap    %d7
        | size (all sixteen over the sprites and the frames), link
        move.w  %d4, %d0
        add.w   %d5, %d0
        andi.w  #15, %d0
        lsl.w   #8, %d0
        move.w  %d4, %d1
        addq.w  #1, %d1
        move.w  %d5, %d2
        lsr.w   #3, %d2
        andi.w  #3, %d2
        beq.s   10f
        cmpi.w  #1, %d2
        bne.s   9f
        addq.w  #1, %d1                 | by two
        bra.s   10f
9:      cmpi.w  #2, %d2
        bne.s   11f
        cmpi.w  #79, %d4                | the last links back to 10
        bne.s   10f
        moveq   #10, %d1
        bra.s   12f
11:     cmpi.w  #50, %d4                | 50 links past the table
        bne.s   10f
        moveq   #90, %d1
        bra.s   12f
10:     cmpi.w  #80, %d1
        bcs.s   12f
        moveq   #0, %d1
12:     or.w    %d1, %d0
        move.w  %d0, %d7
        | pattern 1 + (i & 3), palette i & 3, priority where i & 4, flips
        move.w  %d4, %d0
        andi.w  #3, %d0
        move.w  %d0, %d1
        ror.w   #3, %d1                 | palette
        addq.w  #1, %d0
        or.w    %d1, %d0
        move.w  %d4, %d1
        andi.w  #0x1C, %d1
        lsl.w   #8, %d1
        lsl.w   #1, %d1                 | bits 2-4 to 11-13: flips, priority
        andi.w  #0x9800, %d1
        or.w    %d1, %d0
        move.w  %d0, %d3
        | x: 0-23 side by side, 30 at 0 (masks the rest of its line)
        move.w  %d4, %d0
        mulu.w  #12, %d0
        move.w  %d6, %d1
        andi.w  #7, %d1
        add.w   %d1, %d0
        addi.w  #128 - 16, %d0
        cmpi.w  #24, %d4
        bcs.s   13f
        move.w  %d4, %d0
        mulu.w  #37, %d0
        add.w   %d6, %d0
        andi.w  #511, %d0
        cmpi.w  #30, %d4
        bne.s   13f
        moveq   #0, %d0
13:     move.w  %d4, %d1
        lsl.w   #3, %d1
        swap    %d1
        clr.w   %d1
        addi.l  #0x70000003, %d1        | VRAM write 0xF000 + 8 i
        move.w  #0x2700, %sr
        move.l  %d1, (%a1)
        move.l  %d7, (%a0)
        move.w  %d3, (%a0)
        move.w  %d0, (%a0)
        move.w  #0x2000, %sr
        addq.w  #1, %d4
        cmpi.w  #80, %d4
        bne     7b
        bra     main

| The line's status bits; at line 100 shadow/highlight on (frames & 3 = 1)
| or the table base to 0xF800 (frames & 3 = 2).
hint_handler:
        movem.l %d0-%d1/%a2, -(%sp)
        move.w  0xC00004, %d0
        andi.w  #0x60, %d0
        moveq   #0, %d1
        move.b  0xC00008, %d1           | V counter
        lea     LINES, %a2
        move.b  %d0, 0(%a2, %d1.w)
        cmpi.b  #100, %d1
        bne.s   2f
        move.w  FRAMES, %d0
        andi.w  #3, %d0
        cmpi.w  #1, %d0
        bne.s   1f
        move.w  REG12, %d0
        ori.w   #0x08, %d0
        move.w  %d0, 0xC00004
        bra.s   2f
1:      cmpi.w  #2, %d0
        bne.s   2f
        move.w  #0x857C, 0xC00004
2:      movem.l (%sp)+, %d0-%d1/%a2
        rte

| Width (H32 on frames & 16), interlace mode 2 (frames & 32),
| shadow/highlight (frames & 4), the table base back at 0xF000.
vint_handler:
        movem.l %d0-%d1, -(%sp)
        addq.w  #1, FRAMES
        move.w  FRAMES, %d0
        moveq   #0, %d1
        btst    #4, %d0
        bne.s   1f
        move.w  #0x81, %d1
1:      btst    #5, %d0
        beq.s   2f
        ori.w   #0x06, %d1
2:      btst    #2, %d0
        beq.s   3f
        ori.w   #0x08, %d1
3:      ori.w   #0x8C00, %d1
        move.w  %d1, REG12
        move.w  %d1, 0xC00004
        move.w  #0x8578, 0xC00004
        movem.l (%sp)+, %d0-%d1
        rte

idle:   rte

        md_row_of_colour

regs:   .word   0x8004, 0x8134, 0x8230, 0x8407, 0x8578, 0x8700, 0x8A00
        .word   0x8B00, 0x8C81, 0x8D3F, 0x8F02, 0x9001
regs_end:
