| Mega CD boot ROM stand-in for the drive tests. It loads the sub-CPU
| program and runs it, then takes part in the two poll loops whose bodies
| write: it counts in $A12012 while it waits for the sub-CPU's status word
| $A12020 to be 3, and it samples the sub-CPU's status word $A12022 (the
| sub-CPU copies the stopwatch into it while it waits) before it writes 2
| into $A12010. Results in work RAM (see the test).
        .equ    RES, 0xFF0000
        .equ    SUB_STAGE, 0xA1202F

        .include "cd_start.inc"
        .text
        rom_start "CD DRIVE TEST", BR
start:
        move.w  #0x2700, %sr
        lea     RES, %a0
        move.w  #0xFF, %d1
0:      clr.l   (%a0)+
        dbra    %d1, 0b
        move.b  #2, 0xA12001            | sub-CPU in reset, bus requested
        sub_copy 0x020000
        move.b  #1, 0xA12001            | sub-CPU running

1:      cmpi.b  #1, SUB_STAGE
        bne.s   1b
        moveq   #0, %d0
2:      addq.w  #1, %d0                 | counts on until the sub-CPU
        move.w  %d0, 0xA12012           | has its samples
        cmpi.w  #3, 0xA12020
        bne.s   2b
        move.w  %d0, RES+0x00

3:      cmpi.b  #2, SUB_STAGE
        bne.s   3b
        lea     RES+0x100, %a0
        moveq   #31, %d2
4:      move.w  #100, %d1
5:      dbra    %d1, 5b
        move.w  0xA12022, (%a0)+        | the stopwatch as the sub-CPU copies it
        dbra    %d2, 4b
        move.w  #2, 0xA12010            | ends its loop
        move.w  #1, RES+0x02
idle:   bra.s   idle

idle_exception:
        rte

        rom_end "@SUB_BIN@"
