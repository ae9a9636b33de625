| The 68000 wakes a Z80 that waits in loops to itself: it patches the first
| loop's offset and the second loop's target in the Z80's RAM under a bus
| request (both then write the PSG), the Z80's frame interrupts end its
| HALTs, and a reset in the
| middle of a frame starts it again. Between the steps it waits a few
| frames, leaving the Z80 idle.
        .include "programs/md_header.s"
        .equ Z80_BUSREQ, 0xA11100
        .equ Z80_RESET, 0xA11200
        .equ FIRST, 0xA00000 + 11       | the offset byte of JR first
        .equ JP_AT, 0xA00000 + 24       | the target word of JP jp_at

        .macro  bus_take
        move.w  #0x100, Z80_BUSREQ
9:      btst    #0, Z80_BUSREQ
        bne.s   9b
        .endm

start:  md_start
        move.w  #0x8164, (%a1)          | display, frame interrupt, mode 5
        z80_start z80_prog, z80_end
        md_wait_blankings 3
| into the next picture, far from its frame interrupt
        move.w  #4000, %d0
4:      dbra    %d0, 4b
        bus_take
        move.b  #0, FIRST
        move.w  #0, Z80_BUSREQ
| some lines later, tone 2 at its loudest
        move.w  #300, %d0
3:      dbra    %d0, 3b
        move.b  #0xD0, 0xC00011
        md_wait_blankings 4
        bus_take
        move.b  #26, JP_AT              | done
        move.b  #0, JP_AT+1
        move.w  #0, Z80_BUSREQ
        md_wait_blankings 2
| the reset held over about half a frame, from the middle of the picture
        move.w  #2000, %d0
1:      dbra    %d0, 1b
        move.w  #0, Z80_RESET
        move.w  #2000, %d0
2:      dbra    %d0, 2b
        move.w  #0x100, Z80_RESET
        md_wait_blankings 6
idle:   bra.s   idle

hint_handler:
vint_handler:
        rte

        .even
z80_prog:
        .incbin "park_z80.bin"
z80_end:
        .even                           | (the ROM ends on a whole word)
