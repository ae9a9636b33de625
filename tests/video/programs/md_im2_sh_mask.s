| H32 interlace mode 2 with shadow/highlight as md_im2_sh.s, with the
| sprites masked by one at x 0 and past the pixels of a line.
        .include "programs/md_common.s"
        .equ REG_COUNT, 15
regs:   .word 0x8004, 0x8114, 0x8230, 0x832E, 0x8407, 0x857E, 0x8721, 0x8AFF
        .word 0x8B06, 0x8C0E, 0x8D3C, 0x8F02, 0x9001, 0x9103, 0x9204
        .include "programs/md_im2_mask_sprites.s"
