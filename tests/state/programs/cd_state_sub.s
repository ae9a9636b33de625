| Sub-CPU side of the Mega CD state program: its level-2 handler answers
| the main CPU's command word, its timer handler counts and drives the PCM
| chip's first channel from the count.
        .include "cd_start.inc"
        sub_start level2, level3
start:
        move.b  #0x0C, 0xFF8033         | levels 2 and 3
        move.b  #7, 0xFF8031            | timer
        move.b  #0xC0, 0xFF000F         | PCM: on, channel 0 registers
        move.b  #0xFF, 0xFF0001         | envelope
        move.b  #0xFF, 0xFF0003         | pan
        move.b  #0x00, 0xFF000D         | start address
        move.b  #0xFE, 0xFF0011         | channel 0 on
        move.w  #0x2000, %sr
idle:   addq.l  #1, 0x1004
        bra.s   idle

level2: move.w  0xFF8010, %d0
        add.w   0x1008, %d0
        move.w  %d0, 0xFF8020
        addq.w  #1, 0x1000
        rte

level3: addq.w  #1, 0x1008
        move.w  0x1008, %d0
        move.b  %d0, 0xFF0005           | frequency low
        move.b  %d0, 0xFF0007           | frequency high
        rte
