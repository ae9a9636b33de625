| Sub-CPU: answers the command, waits the count at $1100, reads the command
| word (the main CPU runs up to here), waits the count at $1102 and stops for
| good; the word at $1000 must never be written.
        .include "cd_start.inc"
        sub_start
start:
        move.w  #0x2700, %sr
wait:   cmp.w   #1, 0xFF8010
        bne.s   wait
        move.w  #1000, %d2              | the main CPU halts in its poll
2:      dbra    %d2, 2b
        move.w  0x1100, %d2
        move.w  0x1102, %d3
        move.w  #1, 0xFF8020            | status word 0
1:      dbra    %d2, 1b
        move.w  0xFF8010, %d0
3:      subq.w  #1, %d3                 | the count at $1102 plus one steps
        bcc.s   3b
        stop    #0x2700
        move.w  #1, 0x1000
idle:   bra.s   idle
