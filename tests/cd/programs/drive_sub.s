| Sub-CPU side of the drive tests, in PRG-RAM. First the two poll loops
| whose bodies write: it samples the main CPU's count in $FF8012 while the
| main CPU loops writing it, then loops copying the stopwatch into $FF8022
| until the main CPU's command word $FF8010 is 2. Then the drive, as a
| program talks to it: the host clock (HOCK) on, each command sent and its
| answer read at the drive's next report (level 4), with byte writes or
| word writes of the command registers. Results go to PRG-RAM from $1000
| (see the test).
        .equ    STAGE, 0xFF802F
        .equ    RES, 0x1000
        .equ    L4, RES+0x00            | drive reports (level 4)
        .equ    L6, RES+0x04            | subcode interrupts (level 6)
        .equ    ANS, RES+0x100          | answers, 16 bytes apart

        .include "cd_start.inc"
        sub_start , , , level4, level6
start:
        move.b  #0x50, 0xFF8033         | levels 4 and 6
        move.w  #0x2000, %sr
        move.w  #0x4000, 0xFF8034       | fader: full volume

        move.b  #1, STAGE               | the main CPU counts in $A12012
        lea     RES+0x400, %a2
        moveq   #15, %d3
1:      move.w  #100, %d1
2:      dbra    %d1, 2b
        move.w  0xFF8012, (%a2)+
        dbra    %d3, 1b
        move.w  #3, 0xFF8020            | ends its loop

        move.b  #2, STAGE               | the main CPU samples $A12022
3:      move.w  0xFF800C, 0xFF8022
        cmpi.w  #2, 0xFF8010
        bne.s   3b

        move.l  L4, RES+0x0C            | no reports while HOCK is off
        move.b  #0x04, 0xFF8037         | HOCK on
        moveq   #2, %d0
        bsr     wait_reports
        move.w  0xFF800C, RES+0x10      | reports go on with no command
        moveq   #8, %d0
        bsr     wait_reports
        move.w  0xFF800C, RES+0x12

        lea     ANS, %a2
        lea     cmd_play_t2(%pc), %a0   | 0: a play with a wrong checksum
        bsr     send_bad
        bsr     answer
        moveq   #2, %d0
        bsr     wait_reports
        lea     cmd_status(%pc), %a0    | 1: status, byte writes
        bsr     send_b
        bsr     answer
        lea     cmd_toc4(%pc), %a0      | 2: first and last track, byte writes
        bsr     send_b
        bsr     answer
        lea     cmd_toc5_t2(%pc), %a0   | 3-5: track starts, word writes
        bsr     send_w
        bsr     answer
        lea     cmd_toc5_t3(%pc), %a0
        bsr     send_w
        bsr     answer
        lea     cmd_toc5_t4(%pc), %a0
        bsr     send_w
        bsr     answer
        lea     cmd_toc3(%pc), %a0      | 6: lead-out
        bsr     send_w
        bsr     answer

        lea     cmd_seek_t3(%pc), %a0   | 7: seek to 00:14:00
        bsr     send_w
        bsr     answer
        bsr     answer                  | 8: the next report, no command
        moveq   #9, %d3                 | 9-18: status requests, byte writes
4:      lea     cmd_status(%pc), %a0
        bsr     send_b
        bsr     answer
        dbra    %d3, 4b
        lea     cmd_toc0(%pc), %a0      | 19: where the pickup is
        bsr     send_w
        bsr     answer

        lea     cmd_play_t2(%pc), %a0   | 20: play from 00:06:00
        bsr     send_w
        bsr     answer
        moveq   #9, %d3                 | 21-30: status while it starts
5:      lea     cmd_status(%pc), %a0
        bsr     send_w
        bsr     answer
        dbra    %d3, 5b
        move.l  L6, RES+0x14            | subcode interrupts over 20 reports
        moveq   #20, %d0
        bsr     wait_reports
        move.l  L6, RES+0x18
        move.b  #3, STAGE
idle:   bra.s   idle

| Waits until d0 more drive reports have come.
wait_reports:
        add.l   L4, %d0
1:      cmp.l   L4, %d0
        bhi.s   1b
        rts

| The drive's answer at its next report: its ten status bytes to (a2),
| which moves on by 16.
answer: moveq   #1, %d0
        bsr.s   wait_reports
        lea     0xFF8038, %a1
        moveq   #9, %d2
1:      move.b  (%a1)+, (%a2)+
        dbra    %d2, 1b
        addq.l  #6, %a2
        rts

| d1 = checksum of the nine command nibbles at a0: the complement of their
| sum, low four bits.
cmd_sum:
        moveq   #0, %d1
        moveq   #8, %d2
        movea.l %a0, %a1
1:      add.b   (%a1)+, %d1
        dbra    %d2, 1b
        not.b   %d1
        andi.b  #0x0F, %d1
        rts

| The command at a0 by ten byte writes, the last one ($FF804B) sending it;
| send_bad sends it with a wrong checksum.
send_b: bsr.s   cmd_sum
send_b_with:
        lea     0xFF8042, %a1
        moveq   #8, %d2
1:      move.b  (%a0)+, (%a1)+
        dbra    %d2, 1b
        move.b  %d1, (%a1)
        rts
send_bad:
        bsr.s   cmd_sum
        eori.b  #1, %d1
        bra.s   send_b_with

| The command at a0 by five word writes, the one of $FF804A sending it.
send_w: bsr.s   cmd_sum
        lea     0xFF8042, %a1
        moveq   #3, %d2
1:      move.b  (%a0)+, %d0
        lsl.w   #8, %d0
        move.b  (%a0)+, %d0
        move.w  %d0, (%a1)+
        dbra    %d2, 1b
        move.b  (%a0)+, %d0
        lsl.w   #8, %d0
        move.b  %d1, %d0
        move.w  %d0, (%a1)
        rts

level4: addq.l  #1, L4
        rte
level6: addq.l  #1, L6
        rte

| Commands: code, 0, then minutes, seconds and frames in BCD digits (or the
| table-of-contents sub-code and track number), and a last 0.
cmd_status:     .byte 0, 0, 0, 0, 0, 0, 0, 0, 0
cmd_toc0:       .byte 2, 0, 0, 0, 0, 0, 0, 0, 0
cmd_toc3:       .byte 2, 0, 0, 3, 0, 0, 0, 0, 0
cmd_toc4:       .byte 2, 0, 0, 4, 0, 0, 0, 0, 0
cmd_toc5_t2:    .byte 2, 0, 0, 5, 0, 2, 0, 0, 0
cmd_toc5_t3:    .byte 2, 0, 0, 5, 0, 3, 0, 0, 0
cmd_toc5_t4:    .byte 2, 0, 0, 5, 0, 4, 0, 0, 0
cmd_seek_t3:    .byte 4, 0, 0, 0, 1, 4, 0, 0, 0
cmd_play_t2:    .byte 3, 0, 0, 0, 0, 6, 0, 0, 0
        .balign 2
