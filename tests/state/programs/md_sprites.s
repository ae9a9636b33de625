| Mega Drive program whose sprites overflow a line and collide every frame:
| 24 one-cell sprites of a solid pattern side by side on lines 100-107,
| each four pixels right of the last. The vertical interrupt reads the
| status, which clears both flags for the next frame.
        .equ    VDP_DATA, 0xC00000
        .equ    VDP_CTRL, 0xC00004
        .equ    SPRITES, 24

        .include "md_start.inc"

        .include "md_cart.inc"
        md_cart "SPRITE FLAGS                                    ", "GM 00000004-00"
start:
        md_unlock
        md_vdp_setup

        | colour 1 of palette 0
        move.l  #0xC0020000, (%a1)
        move.w  #0x0EEE, (%a0)
        | pattern 1 at VRAM 0x20: every pixel colour 1
        move.l  #0x40200000, (%a1)
        moveq   #7, %d1
2:      move.l  #0x11111111, (%a0)
        dbra    %d1, 2b

        | the sprite table at 0xF000
        move.l  #0x70000003, (%a1)
        moveq   #0, %d2                 | sprite
3:      move.w  #128 + 100, (%a0)       | y
        move.w  %d2, %d0
        addq.w  #1, %d0
        cmpi.w  #SPRITES, %d0
        bne.s   4f
        moveq   #0, %d0                 | the last ends the list
4:      move.w  %d0, (%a0)              | one cell, link
        move.w  #1, (%a0)               | pattern 1
        move.w  %d2, %d0
        lsl.w   #2, %d0
        addi.w  #128 + 40, %d0
        move.w  %d0, (%a0)              | x
        addq.w  #1, %d2
        cmpi.w  #SPRITES, %d2
        bne.s   3b

        move.w  #0x8174, (%a1)          | display on
        move.w  #0x2000, %sr
main_loop:
        bra.s   main_loop

vint:
        move.w  VDP_CTRL, %d0
        rte

idle_exception:
        rte

        md_vdp_regs
