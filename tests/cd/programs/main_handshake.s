| Main CPU stand-in for the BIOS: releases the sub-CPU, passes a command
| word, waits for the answer in a status word, raises the sub-CPU's level 2
| and keeps the answer in work RAM; then counts in work RAM.
        .org 0
        .long 0x00FFFE00
        .long start

        .org 0x200
start:
        move.w  #0x2700, %sr
        move.b  #1, 0xA12001            | out of reset, no bus request
        move.w  #0x1234, 0xA12010       | command word 0
wait:   move.w  0xA12020, %d0           | status word 0
        cmp.w   #0x1235, %d0
        bne.s   wait
        move.b  #1, 0xA12000            | level-2 request
        move.w  %d0, 0xFF0000
idle:   addq.l  #1, 0xFF0010            | keeps counting
        bra.s   idle
