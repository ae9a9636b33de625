| Main loops that wait for the vertical interrupt (level 6) by polling a
| flag in work RAM that its handler sets. The test sets pc to a loop's
| address (or to a copy of it in work RAM) and raises level 6 once a frame.
| Each loop counts the frames it saw in d7 and in SEEN.

        .equ    FLAG_B, 0xFF8000        | set to 1
        .equ    FLAG_W, 0xFF8002        | set to 0x1234
        .equ    FLAG_L, 0xFF8004        | cleared
        .equ    FLAG_BIT, 0xFF8008      | bit 3 set
        .equ    FRAMES, 0xFF8010        | frames counted by the handler
        .equ    SEEN, 0xFF8012          | frames seen by the loops

        .text
        .long   0x00FFFF00              | stack in work RAM
        .long   boot
        .org    0x78
        .long   on_vblank               | level 6

| Run as a cartridge: the display and its vertical interrupt on, then the
| tst.b wait.
        .org    0x100
        .ascii  "SEGA MEGA DRIVE "
        .org    0x200
boot:
        move.w  #0x8164,(0xC00004).l
        move.w  #0x2300,%sr
        jmp     (0x1000).w

on_vblank:
        addq.w  #1,(FRAMES).l
        move.b  #1,(FLAG_B).w
        move.w  #0x1234,(FLAG_W).l
        clr.l   (FLAG_L).w
        bset    #3,(FLAG_BIT).w
        rte

| Each loop: clear the flag, wait for it, count the frame, again.
        .macro  wait_on at, clear, test, cc
        .org    \at
1:      \clear
2:      \test
        b\cc\().s 2b
        addq.l  #1,%d7
        addq.w  #1,(SEEN).l
        bra.s   1b
        .endm

        wait_on 0x1000, "clr.b (FLAG_B).w", "tst.b (FLAG_B).w", eq
        wait_on 0x1040, "clr.w (FLAG_W).l", "tst.w (FLAG_W).l", eq
        | the handler clears it
        wait_on 0x1080, "move.l #-1,(FLAG_L).w", "tst.l (FLAG_L).w", ne
        wait_on 0x10C0, "bclr #3,(FLAG_BIT).w", "btst #3,(FLAG_BIT).w", eq
        wait_on 0x1100, "clr.b (FLAG_B).w", "cmpi.b #1,(FLAG_B).w", ne
        wait_on 0x1140, "clr.w (FLAG_W).l", "cmpi.w #0x1234,(FLAG_W).l", ne
        wait_on 0x1180, "move.l #-1,(FLAG_L).w", "cmpi.l #0,(FLAG_L).l", ne
        wait_on 0x11C0, "clr.b (FLAG_B).w", "move.b (FLAG_B).w,%d0", eq
        wait_on 0x1200, "clr.w (FLAG_W).l", "move.w (FLAG_W).l,%d1", eq

| 0x1240: tst.b of a ROM byte (zero): no wait on work RAM, never left
        .org    0x1240
2:      tst.b   (0x1301).w
        beq.s   2b
        bra.s   .
