| Sub-CPU program in PRG-RAM: answers the main CPU's command word with the
| word plus one, counts level-2 and timer interrupts and idle loops.
        .include "cd_start.inc"
        sub_start level2, level3
start:
        move.b  #0x0C, 0xFF8033         | enable levels 2 and 3
        move.b  #5, 0xFF8031            | timer: 5 x 1536 units
        move.w  #0x2000, %sr
wait:   move.w  0xFF8010, %d0
        beq.s   wait
        addq.w  #1, %d0
        move.w  %d0, 0xFF8020
idle:   addq.l  #1, 0x1004
        bra.s   idle

level2: addq.w  #1, 0x1000
        rte

level3: addq.w  #1, 0x1008
        rte
