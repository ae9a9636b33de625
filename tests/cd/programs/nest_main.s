| Main CPU: with the frame interrupt pending and unmasked, turns it on just
| as the sub-CPU's answer arrives; the one instruction the VDP lets run
| before the interrupt reads a status word.
        .org 0
        .long 0x00FFFE00
        .long start
        .org 0x78
        .long vint

        .org 0x200
start:
        move.w  #0x2700, %sr
        move.w  #0x8104, 0xC00004       | display and frame interrupt off
        move.b  #1, 0xA12001            | sub-CPU out of reset
        move.w  #14000 - 1, %d0         | past a frame: its interrupt pending
1:      dbra    %d0, 1b
        move.w  #0x2000, %sr
        move.w  #1, 0xA12010            | command word 0
wait:   tst.w   0xA12020                | status word 0
        beq.s   wait
        move.w  #0x8174, 0xC00004       | frame interrupt on
        move.w  0xA12020, %d1
        move.w  #1, 0xFF0000
idle:   bra.s   idle

vint:   addq.w  #1, 0xFF0002
        rte
