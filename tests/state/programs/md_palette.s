| Mega Drive program whose picture stands still while its colours change:
| plane A holds the same four patterns every frame; every eighth frame the
| vertical interrupt writes all 15 colours of palette 0 from the frame count,
| and on frames 4, 20, 36 ... it redraws pattern 2 with shifted colours.
        .equ    VDP_DATA, 0xC00000
        .equ    VDP_CTRL, 0xC00004
        .equ    FRAMES, 0xFF0000        | vertical interrupts (long)

        .include "md_start.inc"

        .include "md_cart.inc"
        md_cart "PALETTE TEST                                    ", "GM 00000003-00"
start:
        md_unlock
        md_vdp_setup

        | patterns 1-4 at VRAM 0x20: row y of pattern n in colour (y + n) & 15
        move.l  #0x40200000, (%a1)
        moveq   #1, %d2                 | pattern
2:      moveq   #0, %d3                 | row
3:      move.w  %d3, %d0
        add.w   %d2, %d0
        bsr     row_of_colour
        move.l  %d0, (%a0)
        addq.w  #1, %d3
        cmpi.w  #8, %d3
        bne.s   3b
        addq.w  #1, %d2
        cmpi.w  #5, %d2
        bne.s   2b

        | plane A at 0xC000, 64 x 32 names: 1 + ((x + y) & 3)
        move.l  #0x40000003, (%a1)
        moveq   #0, %d3                 | y
4:      moveq   #0, %d2                 | x
5:      move.w  %d2, %d0
        add.w   %d3, %d0
        andi.w  #3, %d0
        addq.w  #1, %d0
        move.w  %d0, (%a0)
        addq.w  #1, %d2
        cmpi.w  #64, %d2
        bne.s   5b
        addq.w  #1, %d3
        cmpi.w  #32, %d3
        bne.s   4b

        clr.l   FRAMES
        move.w  #0x8174, (%a1)          | display on
        move.w  #0x2000, %sr
main_loop:
        bra.s   main_loop

        md_row_of_colour

vint:
        movem.l %d0-%d3/%a0-%a1, -(%sp)
        lea     VDP_CTRL, %a1
        lea     VDP_DATA, %a0
        addq.l  #1, FRAMES
        move.l  FRAMES, %d2
        move.w  %d2, %d0
        andi.w  #7, %d0
        bne.s   2f
        | colours 1-15: (frame * 0x22 + i * 0x124) & 0xEEE
        move.l  #0xC0020000, (%a1)
        move.w  %d2, %d0
        mulu.w  #0x22, %d0
        moveq   #14, %d3
1:      addi.w  #0x124, %d0
        move.w  %d0, %d1
        andi.w  #0x0EEE, %d1
        move.w  %d1, (%a0)
        dbra    %d3, 1b
2:      move.w  %d2, %d0
        andi.w  #15, %d0
        cmpi.w  #4, %d0
        bne.s   3f
        | pattern 2 (VRAM 0x40) again, shifted
        move.l  #0x40400000, (%a1)
        lsr.w   #4, %d2
        moveq   #7, %d3
4:      move.w  %d2, %d0
        add.w   %d3, %d0
        bsr     row_of_colour
        move.l  %d0, (%a0)
        dbra    %d3, 4b
3:      movem.l (%sp)+, %d0-%d3/%a0-%a1
        rte

idle_exception:
        rte

        md_vdp_regs
