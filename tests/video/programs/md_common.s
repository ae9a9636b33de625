| Mega Drive picture program: vectors, header, then VDP set-up from the
| register list at `regs` (REG_COUNT words), VRAM 0x0000-0xFBFF filled with
| (address XOR address >> 3), the sprite table copied from ROM 0x1000 to
| VRAM 0xFC00 by DMA (320 words), colours (c += 0x123, AND 0xEEE) and
| vertical scroll (entry i = 13 i), then the display on. With MODE_SWITCHES
| defined it then runs the program's mode_switches.
        .include "programs/md_header.s"
start:  md_start
        lea 0xC00000,%a0
        lea regs,%a2
        move.w #REG_COUNT-1,%d7
2:      move.w (%a2)+,(%a1)
        dbra %d7,2b
        move.l #0x40000000,(%a1)
        moveq #0,%d0
3:      move.w %d0,%d1
        lsr.w #3,%d1
        eor.w %d0,%d1
        move.w %d1,(%a0)
        addq.w #2,%d0
        cmp.w #0xFC00,%d0
        bne.s 3b
        move.w #0x9340,(%a1)
        move.w #0x9401,(%a1)
        move.w #0x9500,(%a1)
        move.w #0x9608,(%a1)
        move.w #0x9700,(%a1)
        move.l #0x7C000083,(%a1)
        move.l #0xC0000000,(%a1)
        moveq #0,%d0
        moveq #63,%d7
4:      move.w %d0,(%a0)
        addi.w #0x0123,%d0
        andi.w #0x0EEE,%d0
        dbra %d7,4b
        move.l #0x40000010,(%a1)
        moveq #0,%d0
        moveq #39,%d7
5:      move.w %d0,(%a0)
        addi.w #13,%d0
        dbra %d7,5b
        move.w #0x8154,(%a1)
        .ifdef MODE_SWITCHES
        jmp mode_switches               | the program goes on from there
        .endif
hint_handler:
vint_handler:
idle:   bra.s idle
