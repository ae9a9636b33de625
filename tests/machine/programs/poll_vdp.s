| The 68000 polls the VDP status for the blanking (bit 3) in the forms a
| program uses: at an absolute address, through An, with An loaded by movea
| in the loop, storing the H/V counter on each pass first (as a hardware
| test program does), while line interrupts are taken, the Z80 reads the
| cartridge through its bank window, the 68000 requests the Z80's bus, and
| a VRAM fill runs. Work RAM from 0xFF0000 (longs): +0 blanking periods
| seen, +4 line interrupts, +8 frame interrupts; +0x10 the Z80's pass count
| (byte); words: +0x14, 0xFFFFF0 and 0xFFFFF4 the counters stored last.
        .include "programs/md_header.s"
        .equ RESULTS, 0xFF0000
        .equ Z80_BUSREQ, 0xA11100

start:  md_start
        lea     0xC00000, %a2
        clr.l   RESULTS
        clr.l   RESULTS+4
        clr.l   RESULTS+8
        move.w  #0x8014, (%a1)          | line interrupt on
        move.w  #0x8174, (%a1)          | display, frame interrupt, DMA, mode 5
        move.w  #0x8A05, (%a1)          | a line interrupt every 6 lines
        move.w  #0x8F02, (%a1)

| Z80: bus and reset held, program copied, then running
        z80_start z80_prog, z80_end
        move.w  #0x2000, %sr

frame:
1:      move.w  0xC00004, %d1           | until the blanking
        btst    #3, %d1
        beq.s   1b
        addq.l  #1, RESULTS
| the Z80's bus, polled for the grant (bit 8 of the word)
        move.w  #0x100, Z80_BUSREQ
2:      move.w  Z80_BUSREQ, %d2
        btst    #8, %d2
        bne.s   2b
        move.b  0xA01F00, RESULTS+0x10
        move.w  #0, Z80_BUSREQ
| a VRAM fill, running while the status is polled
        move.w  #0x8F01, (%a1)
        move.w  #0x9300, (%a1)
        move.w  #0x9420, (%a1)          | 0x2000 bytes
        move.w  #0x9780, (%a1)
        move.l  #0x40000080, (%a1)
        move.w  #0x1234, (%a2)
        move.w  #0x8F02, (%a1)
3:      move.w  (%a1), %d1              | until the active lines
        btst    #3, %d1
        bne.s   3b
4:      movea.l #0xC00004, %a4          | the blanking again
        move.w  (%a4), %d3
        btst    #3, %d3
        beq.s   4b
        addq.l  #1, RESULTS
5:      movea.l #0xC00004, %a4
        move.w  (%a4), %d3
        btst    #3, %d3
        bne.s   5b
| the counter stored on each pass, at absolute addresses
6:      move.w  0xC00008, %d0
        move.w  %d0, (0xFFF0).w
        move.w  0xC00004, %d0
        btst    #3, %d0
        beq.s   6b
        addq.l  #1, RESULTS
7:      move.w  0xC00008, %d0
        move.w  %d0, (0xFFF0).w
        move.w  0xC00004, %d0
        btst    #3, %d0
        bne.s   7b
| and through An, one loaded in the loop
        lea     0xC00008, %a3
8:      movea.l #0xC00004, %a4
        move.w  (%a3), %d2
        move.w  %d2, (RESULTS+0x14).l
        move.w  0xC00008, %d3
        move.w  %d3, (0xFFF4).w
        move.w  (%a4), %d4
        btst    #3, %d4
        beq.s   8b
        addq.l  #1, RESULTS
9:      movea.l #0xC00004, %a4
        move.w  (%a3), %d2
        move.w  %d2, (RESULTS+0x14).l
        move.w  (%a4), %d4
        btst    #3, %d4
        bne.s   9b
        bra.w   frame

| the line handler reads the status too
hint_handler:
        addq.l  #1, RESULTS+4
        move.w  0xC00004, %d7
        rte

vint_handler:
        addq.l  #1, RESULTS+8
        rte

idle:   bra.s   idle

        .even
z80_prog:
        .incbin "poll_z80.bin"
z80_end:
