| H40 interlace mode 2: per-line horizontal and two-cell vertical scroll,
| window on the right from pair 2, sprites with 10-bit y positions.
        .include "programs/md_common.s"
        .equ REG_COUNT, 15
regs:   .word 0x8004, 0x8114, 0x8230, 0x832C, 0x8407, 0x857E, 0x8715, 0x8AFF
        .word 0x8B07, 0x8C87, 0x8D3C, 0x8F02, 0x9001, 0x9182, 0x9200
        .include "programs/md_im2_sprite_table.s"
