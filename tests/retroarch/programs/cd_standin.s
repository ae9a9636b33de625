| Run as a Mega CD BIOS of its own (product kind "BR"): writes "VANT" into
| work RAM at 0xFF0100 and "WORD" into Word RAM at 0x200000, which the main
| 68000 holds in 2 MB mode after reset, and waits.
        .text
        .org    0
        .long   0x00FFFE00, start
        .org    0x100
        .ascii  "SEGA MEGA DRIVE "
        .org    0x180
        .ascii  "BR"
        .org    0x1F0
        .ascii  "U               "
        .org    0x200
start:  move.w  #0x2700, %sr
        move.l  #0x56414E54, 0xFF0100
        move.l  #0x574F5244, 0x200000
wait:   bra.s   wait
        .org    0x400
