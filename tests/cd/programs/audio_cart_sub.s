| Sub-CPU program of the audio cartridge: asks the drive for its first and
| last track, then plays from 00:04:00, the start of track 1.
        .include "cd_start.inc"
        sub_start
start:
        move.b  #0x04, 0xFF8037         | host clock on
        move.w  #0x4000, 0xFF8034       | fader: full volume
        move.w  #0x0200, 0xFF8042       | table of contents: track numbers
        move.w  #0x0004, 0xFF8044
        move.w  #0x0000, 0xFF8046
        move.w  #0x0000, 0xFF8048
        move.w  #0x0009, 0xFF804A
        move.w  0xFF803A, 0xFF8020      | first track
        move.w  0xFF803C, 0xFF8022      | last track
        move.w  #0x0300, 0xFF8042       | play from 00:04:00
        move.w  #0x0000, 0xFF8044
        move.w  #0x0004, 0xFF8046
        move.w  #0x0000, 0xFF8048
        move.w  #0x0008, 0xFF804A
        move.b  #1, 0xFF802F
idle:   bra.s   idle
