| Mega Drive program that reads the Mega Drive port devices through their
| protocols. The test writes a mode word at 0xFF0000; the program runs that
| mode's read-out over and over and leaves what it read, one word a read,
| from 0xFF0100. 0xFF0002 counts passes; the level-2 (external) interrupt
| counts itself at 0xFF0004 and keeps the HV counter at 0xFF0006; every
| pass copies the version register to 0xFF0008.
        .equ MODE, 0xFF0000
        .equ PASSES, 0xFF0002
        .equ IRQ2_COUNT, 0xFF0004
        .equ IRQ2_HV, 0xFF0006
        .equ VERSION_SEEN, 0xFF0008
        .equ RES, 0xFF0100

        .equ VERSION, 0xA10001
        .equ DATA1, 0xA10003
        .equ DATA2, 0xA10005
        .equ CTRL1, 0xA10009
        .equ CTRL2, 0xA1000B
        .equ VDP_CTRL, 0xC00004
        .equ VDP_HV, 0xC00008
        .include "md_start.inc"

| Read a port's lines into the next result word.
        .macro rd port
        moveq   #0, %d0
        move.b  \port, %d0
        move.w  %d0, (%a0)+
        .endm

        .org 0
        .long 0x00FFFE00                | stack
        .long start                     | reset
        .rept 24
        .long trap                      | vectors 2-25
        .endr
        .long level2                    | vector 26: external interrupt
        .rept 37
        .long trap
        .endr

        .org 0x100
        .ascii "SEGA MEGA DRIVE "
        .ascii "(C)TEST 2026.DEC"
        .ascii "PORT DEVICES"
        .org 0x150
        .ascii "PORT DEVICES"
        .org 0x180
        .ascii "GM 00000000-00"
        .word 0x0000
        .ascii "J6"
        .org 0x1A0
        .long 0x000000, 0x00FFFF
        .long 0xFF0000, 0xFFFFFF
        .ascii "RA"                     | battery RAM on odd bytes
        .byte 0xF8, 0x20
        .long 0x200001, 0x203FFF
        .org 0x1F0
        .ascii "JUE"
        .org 0x200

start:
        md_unlock
        move.w  #0x8004, VDP_CTRL       | mode 5, no line interrupt, no HV latch
        move.w  #0x8144, VDP_CTRL       | display on, 224 lines, no frame interrupt
        move.w  #0x8B00, VDP_CTRL
        move.w  #0x8C81, VDP_CTRL       | 320 pixels
loop:
        addq.w  #1, PASSES
        moveq   #0, %d0
        move.b  VERSION, %d0
        move.w  %d0, VERSION_SEEN
        lea     RES, %a0
        move.w  MODE, %d0
        cmpi.w  #8, %d0
        bcc.s   loop
        add.w   %d0, %d0
        move.w  modes(%pc, %d0.w), %d0
        jmp     modes(%pc, %d0.w)
modes:
        .word   loop - modes
        .word   pads - modes
        .word   team_player - modes
        .word   way_play - modes
        .word   mouse - modes
        .word   guns - modes
        .word   xe_1ap - modes
        .word   activator - modes

| About 40 lines, for the 6-button pads to fall back to their first step.
settle:
        move.w  #3000, %d3
1:      dbra    %d3, 1b
        rts

| Mode 1: a pad on each port, four TH pulses: 16 reads (port 1 high,
| port 2 high, port 1 low, port 2 low) per pulse.
pads:
        move.b  #0x40, CTRL1
        move.b  #0x40, CTRL2
        move.b  #0x40, DATA1
        move.b  #0x40, DATA2
        bsr     settle
        moveq   #3, %d2
1:      rd      DATA1
        rd      DATA2
        move.b  #0x00, DATA1
        move.b  #0x00, DATA2
        rd      DATA1
        rd      DATA2
        move.b  #0x40, DATA1
        move.b  #0x40, DATA2
        dbra    %d2, 1b
        bra     loop

| Mode 2: Team Player on port 1: TH high, TH low, then 18 TR changes.
team_player:
        move.b  #0x60, CTRL1
        move.b  #0x60, DATA1
        rd      DATA1
        moveq   #0x20, %d1
        move.b  %d1, DATA1
        rd      DATA1
        moveq   #17, %d2
1:      eori.b  #0x20, %d1
        move.b  %d1, DATA1
        rd      DATA1
        dbra    %d2, 1b
        move.b  #0x60, DATA1
        bra     loop

| Mode 3: 4-Way Play: port 2 selects each pad in turn, port 1 reads both
| halves of it; last, the "no pad" selection.
way_play:
        move.b  #0x40, CTRL1
        move.b  #0x7F, CTRL2
        moveq   #0, %d1
        moveq   #3, %d2
1:      move.b  %d1, DATA2
        move.b  #0x40, DATA1
        rd      DATA1
        move.b  #0x00, DATA1
        rd      DATA1
        move.b  #0x40, DATA1
        addi.b  #0x10, %d1
        dbra    %d2, 1b
        move.b  #0x40, DATA2
        rd      DATA1
        bra     loop

| Mode 4: mouse on port 2: TH low, then eight TR changes, each read once
| the mouse acknowledges (TL equal to TR).
mouse:
        move.b  #0x60, CTRL2
        move.b  #0x60, DATA2
        moveq   #0x20, %d1
        move.b  %d1, DATA2
        rd      DATA2
        moveq   #7, %d2
1:      eori.b  #0x20, %d1
        move.b  %d1, DATA2
        move.b  %d1, %d4
        lsr.b   #1, %d4                 | TR level in the TL position
        move.w  #100, %d3
2:      move.b  DATA2, %d0
        andi.b  #0x10, %d0
        cmp.b   %d4, %d0
        dbeq    %d3, 2b
        rd      DATA2
        dbra    %d2, 1b
        move.b  #0x60, DATA2
        bra     loop

| Mode 5: light guns on port 2: buttons of the first and second gun, and
| the external interrupt with the HV counter latched on the aimed line.
guns:
        move.w  #0x8006, VDP_CTRL       | HV counter latch on
        move.w  #0x8B08, VDP_CTRL       | external interrupt on
        move.b  #0xE0, CTRL2            | TH interrupt on, TH and TR outputs
        move.b  #0x00, DATA2            | first gun
        rd      DATA2
        move.b  #0x20, DATA2            | second gun
        rd      DATA2
        move.b  #0x00, DATA2
        move.w  #0x2000, %sr
        bsr     settle
        move.w  #0x2700, %sr
        bra     loop

level2:
        move.w  VDP_HV, IRQ2_HV
        addq.w  #1, IRQ2_COUNT
        rte

| Mode 6: XE-1AP on port 1: TH falls, then the eleven nibbles, each taken
| when TR goes low and left with one more read.
xe_1ap:
        move.b  #0x40, CTRL1
        move.b  #0x40, DATA1
        move.b  #0x00, DATA1
        moveq   #10, %d2
1:      move.w  #100, %d3
2:      move.b  DATA1, %d0
        btst    #5, %d0
        dbeq    %d3, 2b
        andi.w  #0x3F, %d0
        move.w  %d0, (%a0)+
        move.b  DATA1, %d0
        dbra    %d2, 1b
        move.b  #0x40, DATA1
        bra     loop

| Mode 7: Activator on port 2: TH change, then five changes of D0.
activator:
        move.b  #0x41, CTRL2
        move.b  #0x40, DATA2
        move.b  #0x00, DATA2
        rd      DATA2
        moveq   #1, %d1
        moveq   #4, %d2
1:      move.b  %d1, DATA2
        rd      DATA2
        eori.b  #1, %d1
        dbra    %d2, 1b
        bra     loop

trap:
        bra.s   trap

        .org    0x8000
