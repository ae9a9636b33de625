| H40 interlace mode 2 with full-screen vertical scroll: per-line
| horizontal scroll, window on the left (5 pairs) and from line 208 down,
| sprites masked by one at x 0 and past the pixels of a line.
        .include "programs/md_common.s"
        .equ REG_COUNT, 15
regs:   .word 0x8004, 0x8114, 0x8230, 0x832C, 0x8407, 0x857E, 0x8715, 0x8AFF
        .word 0x8B03, 0x8C87, 0x8D3C, 0x8F02, 0x9001, 0x9105, 0x929A
        .include "programs/md_im2_mask_sprites.s"
