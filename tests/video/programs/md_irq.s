| Line interrupt on every line (register 10 = 0) and the frame interrupt,
| each counted in work RAM: 0xFF0000 line interrupts since the last frame
| interrupt, 0xFF0004 frame interrupts, 0xFF0008 the line count of the last
| whole frame.
        .include "programs/md_header.s"
start:  md_start
        clr.l 0xFF0000
        clr.l 0xFF0004
        clr.l 0xFF0008
        move.w #0x8014,(%a1)
        move.w #0x8A00,(%a1)
        move.w #0x8C81,(%a1)
        move.w #0x8164,(%a1)
        move.w #0x2000,%sr
idle:   bra.s idle

hint_handler:
        addq.l #1,0xFF0000
        rte

vint_handler:
        move.l 0xFF0000,0xFF0008
        clr.l 0xFF0000
        addq.l #1,0xFF0004
        rte
