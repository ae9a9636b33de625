| A VDP command written right after the register write that enables an
| interrupt already pending. Four cases, each writing one CRAM word:
|   0: frame interrupt pending, enabled by register 1, SR masks it
|   1: line interrupt pending, enabled by register 0, SR masks it
|   2: frame interrupt pending, enabled by register 1, taken
|   3: line interrupt pending, enabled by register 0, taken
| 0xFF0000 counts the line interrupts taken, 0xFF0004 the frame interrupts,
| 0xFF0008 is set when the program is done.
        .include "programs/md_header.s"
start:  md_start
        lea 0xC00000,%a0
        clr.l 0xFF0000
        clr.l 0xFF0004
        clr.l 0xFF0008
        move.w #0x8004,(%a1)            | line interrupt off
        move.w #0x8144,(%a1)            | display on, frame interrupt off
        move.w #0x8A00,(%a1)            | line counter 0: pending on every line
        bsr.s wait_vint

        move.w #0x8164,(%a1)
        move.l #0xC0000000,(%a1)
        move.w #0x0E00,(%a0)
        move.w #0x8144,(%a1)

        move.w #0x8014,(%a1)
        move.l #0xC0020000,(%a1)
        move.w #0x00E0,(%a0)
        move.w #0x8004,(%a1)

        move.w #0x2000,%sr
        move.w #0x8164,(%a1)
        move.l #0xC0040000,(%a1)
        move.w #0x000E,(%a0)
        move.w #0x8144,(%a1)

        move.w #0x2000,%sr
        move.w #0x8014,(%a1)
        move.l #0xC0060000,(%a1)
        move.w #0x0EEE,(%a0)
        move.w #0x8004,(%a1)
        move.w #0x2700,%sr
        move.l #1,0xFF0008
idle:   bra.s idle

| until the blanking after a whole picture (status bit 3; the line counter
| is loaded at the start of a picture, so the last line's interrupt is
| then pending), and until the frame interrupt is pending (bit 7)
wait_vint:
        md_wait_blankings 2, %d1
3:      move.w (%a1),%d0
        btst #7,%d0
        beq.s 3b
        rts

| both handlers return with interrupts masked, so the data write that
| follows each case runs before any further interrupt
hint_handler:
        addq.l #1,0xFF0000
        ori.w #0x0700,(%sp)
        rte

vint_handler:
        addq.l #1,0xFF0004
        ori.w #0x0700,(%sp)
        rte
