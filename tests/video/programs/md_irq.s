| Line interrupt on every line (register 10 = 0) and the frame interrupt,
| each counted in work RAM: 0xFF0000 line interrupts since the last frame
| interrupt, 0xFF0004 frame interrupts, 0xFF0008 the line count of the last
| whole frame.
        .include "programs/md_header.s"
start:  move.w #0x2700,%sr
        move.b 0xA10001,%d0
        andi.b #0x0F,%d0
        beq.s 1f
        move.l #0x53454741,0xA14000
1:      lea 0xC00004,%a1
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
