| Bus timing as a console shows it, measured against the VDP's V counter
| from the start of line 0. Results, bytes from 0xFF0000:
|  +0  V after a dbra loop of 10,736 passes run from the cartridge
|  +1  V after the same loop run from work RAM
|  +2  V when timer B (shortest period) first flags after its load at line 0
|  +3  the FM status after the timer is stopped (no flag)
|  +4  V at the flag after a restart 1,900 cycles after the flag of +2
|  +5  V at the flag after a restart 2,600 cycles after the flag of +4
|  +6  the FM status when timer A (15 samples), loaded at a timer B flag,
|      and timer B next flag
|  +8  per Z80 loop (its own RAM, the HV counter, cartridge ROM through the
|      bank window): the V counter after the 68000's own loop meanwhile
|      and the Z80's V counter at its end, two bytes each
|  +0x20 0x600D when done
        .include "programs/md_header.s"
        .equ RES, 0xFF0000
        .equ BUSREQ, 0xA11100
        .equ VCOUNT, 0xC00008
        .equ RAM_LOOP, 0xFF1000

| Waits for the start of line 0: into the blanking, out of it, V = 0.
        .macro line0
1:      move.w  0xC00004, %d0
        btst    #3, %d0
        beq.s   1b
2:      move.w  0xC00004, %d0
        btst    #3, %d0
        bne.s   2b
3:      tst.b   VCOUNT
        bne.s   3b
        .endm

| An FM register write, with time for the chip between the two bytes.
        .macro fm reg, val
        move.b  #\reg, (%a2)
        nop
        nop
        move.b  #\val, (%a3)
        nop
        nop
        .endm

        .macro wait_flag mask
1:      move.b  (%a2), %d0
        andi.b  #\mask, %d0
        beq.s   1b
        .endm

        .macro bus_take
        move.w  #0x100, BUSREQ
1:      btst    #0, BUSREQ
        bne.s   1b
        .endm

start:  md_start
        move.w  #0x8004, (%a1)
        move.w  #0x8144, (%a1)          | display on, mode 5, no interrupts
        lea     0xA04000, %a2
        lea     0xA04001, %a3

| the Z80's program, started: it sets its bank window and waits for a
| command while the 68000 runs from the cartridge and from work RAM
        z80_start z80_prog, z80_end

| the 68000 from the cartridge and from work RAM
        line0
        move.w  #10735, %d1
1:      dbra    %d1, 1b
        move.b  VCOUNT, RES
        lea     ram_loop, %a0
        lea     RAM_LOOP, %a4
        moveq   #(ram_loop_end-ram_loop)/2-1, %d1
2:      move.w  (%a0)+, (%a4)+
        dbra    %d1, 2b
        line0
        jsr     RAM_LOOP
        move.b  VCOUNT, RES+1

| the FM chip is on the Z80's bus: the 68000 takes it
        bus_take

| timer B at its shortest period, started, stopped and restarted
        fm      0x27, 0x30
        fm      0x26, 0xFF
        move.b  #0x27, (%a2)
        line0
        move.b  #0x0A, (%a3)            | load and flag timer B
        wait_flag 2
        move.b  VCOUNT, RES+2
        move.b  #0x30, (%a3)            | stop, flag cleared
        move.w  #189, %d1
3:      dbra    %d1, 3b
        move.b  (%a2), RES+3
        move.b  #0x0A, (%a3)
        wait_flag 2
        move.b  VCOUNT, RES+4
        move.b  #0x30, (%a3)
        move.w  #259, %d1
4:      dbra    %d1, 4b
        move.b  #0x0A, (%a3)
        wait_flag 2
        move.b  VCOUNT, RES+5
        fm      0x27, 0x30

| timer A loaded at a timer B flag, 15 samples: its flag comes with B's next
        fm      0x24, 0xFC
        fm      0x25, 0x01
        move.b  #0x27, (%a2)
        move.b  #0x0A, (%a3)
        wait_flag 2
        move.b  #0x3F, (%a3)            | flags cleared, timer A loaded too
        wait_flag 3
        move.b  %d0, RES+6
        fm      0x27, 0x30
        move.w  #0, BUSREQ

| three Z80 loops while the 68000 runs its own
        lea     z80_cases, %a5
        lea     RES+8, %a4
        moveq   #2, %d2
7:      bus_take
        move.b  (%a5)+, 0xA01F02
        move.b  (%a5)+, 0xA01F03
        move.b  #1, 0xA01F00
        line0
        move.w  #0, BUSREQ
        move.w  #8304, %d1              | 170 lines without waits
8:      dbra    %d1, 8b
        move.b  VCOUNT, (%a4)+
        bus_take
        move.b  0xA01F10, (%a4)+
        move.w  #0, BUSREQ
        dbra    %d2, 7b

        move.w  #0x600D, RES+0x20
idle:   bra.s   idle

hint_handler:
vint_handler:
        rte

ram_loop:
        move.w  #10735, %d1
1:      dbra    %d1, 1b
        rts
ram_loop_end:

| Z80 addresses, low byte first: its RAM, the HV counter, the cartridge
z80_cases:
        .byte   0x00, 0x01, 0x08, 0x7F, 0x00, 0x80

        .even
z80_prog:
        .incbin "timing_z80.bin"
z80_end:
