| 128 KB VRAM addressing (register 1 bit 7) on the console's 64 KB: each
| word written lands as one byte, its low one, at the byte address the
| 128 KB layout gives; address bit 16 comes from bit 2 of the second
| command word and counts only in that mode. Set up in 64 KB mode, written
| in 128 KB mode by a 68000-bus DMA and through the data port, read back in
| 64 KB mode: VRAM 0x0100-0x0107 to 0xFF0100, the word at 0x8100 to
| 0xFF0108; 0xFF0010 is set when the program is done.
        .include "programs/md_header.s"
        .macro fifo_empty
1:      move.w (%a1),%d0
        btst #9,%d0
        beq.s 1b
        .endm
start:  md_start
        lea 0xC00000,%a0
        move.w #0x8004,(%a1)
        move.w #0x8154,(%a1)            | 64 KB, DMA on, display off
        move.w #0x8F02,(%a1)
        move.l #0x41000000,(%a1)        | 0x0100: 01 02 03 04 05 06 07 08
        move.l #0x01020304,(%a0)
        move.l #0x05060708,(%a0)
        move.l #0x41040004,(%a1)        | address bit 16 set: 0x0104 in 64 KB mode
        move.w #0x0A0B,(%a0)
        move.l #0x41000002,(%a1)        | 0x8100: 03 04
        move.w #0x0304,(%a0)
        fifo_empty
        move.w #0x5A11,0xFF0000         | DMA source
        move.w #0x5A22,0xFF0002
        move.w #0x5A33,0xFF0004
        move.w #0x8194,(%a1)            | 128 KB
        move.w #0x9303,(%a1)            | 3 words from 0xFF0000
        move.w #0x9400,(%a1)
        move.w #0x9500,(%a1)
        move.w #0x9680,(%a1)
        move.w #0x977F,(%a1)
        move.l #0x41000080,(%a1)        | DMA to 0x0100, increment 2
        fifo_empty
        move.w #0x8F00,(%a1)            | increment 0
        move.l #0x41000004,(%a1)        | 0x10100
        move.l #0x11223344,(%a0)
        move.l #0x41020004,(%a1)        | 0x10102
        move.l #0x55667788,(%a0)
        fifo_empty
        move.w #0x8154,(%a1)            | 64 KB again
        move.w #0x8F02,(%a1)
        move.l #0x01000000,(%a1)
        move.l (%a0),0xFF0100
        move.l (%a0),0xFF0104
        move.l #0x01000002,(%a1)
        move.w (%a0),0xFF0108
        move.w #1,0xFF0010
idle:   bra.s idle

hint_handler:
vint_handler:
        rte
