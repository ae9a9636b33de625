| H32 interlace mode 2 with shadow/highlight: per-cell horizontal and
| two-cell vertical scroll, window on the left (3 pairs) and on lines 0-31,
| sprites with 10-bit y positions.
        .include "programs/md_common.s"
        .equ REG_COUNT, 15
regs:   .word 0x8004, 0x8114, 0x8230, 0x832E, 0x8407, 0x857E, 0x8721, 0x8AFF
        .word 0x8B06, 0x8C0E, 0x8D3C, 0x8F02, 0x9001, 0x9103, 0x9204
        .include "programs/md_im2_sprite_table.s"
