| The picture of md_im2 in interlace mode 1 for eight frames, then in mode 2
| for eight, then in mode 1 again; each switch is written in the vertical
| blanking, the VDP takes it at the next frame. 0xFF0000: the mode last
| written (1 or 2).
        .equ MODE_SWITCHES, 1
        .include "programs/md_common.s"
        .equ REG_COUNT, 15
regs:   .word 0x8004, 0x8114, 0x8230, 0x832C, 0x8407, 0x857E, 0x8715, 0x8AFF
        .word 0x8B07, 0x8C83, 0x8D3C, 0x8F02, 0x9001, 0x9182, 0x9200
        .include "programs/md_im2_sprite_table.s"

mode_switches:
        move.w #1,0xFF0000
        md_wait_blankings 8
        move.w #0x8C87,(%a1)
        move.w #2,0xFF0000
        md_wait_blankings 8
        move.w #0x8C83,(%a1)
        move.w #1,0xFF0000
        jmp idle
