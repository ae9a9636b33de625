| Sub-CPU program in PRG-RAM: answers the main CPU's command word with the
| word plus one and counts level-2 interrupts.
        .org 0
        .long 0x0007F000
        .long start

        .org 0x68                       | level 2 autovector
        .long level2

        .org 0x200
start:
        move.b  #0x04, 0xFF8033         | enable level 2
        move.w  #0x2000, %sr
wait:   move.w  0xFF8010, %d0
        beq.s   wait
        addq.w  #1, %d0
        move.w  %d0, 0xFF8020
idle:   bra.s   idle

level2: addq.w  #1, 0x1000
        rte
