| A cartridge that only waits: the picture stays as the VDP's reset left it.
        .text
        .org    0
        .long   0x00FFFE00, start
        .org    0x100
        .ascii  "SEGA MEGA DRIVE "
        .org    0x1F0
        .ascii  "U               "
        .org    0x200
start:  bra.s   start
        .org    0x400
