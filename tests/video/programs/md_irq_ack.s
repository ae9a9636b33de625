| Both interrupts pending since line 224 (register 10 = 0, both disabled),
| the status register masking until line 226 (V counter 0xE2). There the
| frame interrupt is enabled and at once disabled again: the request made
| is taken after the disabling write, and its acknowledge then finds neither
| interrupt enabled. At line 227 the line interrupt is enabled, then the
| frame interrupt: each comes once more.
| 0xFF0000 line interrupts, 0xFF0002 the V counter at the first;
| 0xFF0004 frame interrupts, 0xFF0006 the V counter at the first;
| 0xFF0008 the status before the first enable, 0xFF000A the status at the
| end; 0xFF000C is set when the program is done.
        .include "programs/md_header.s"
        .macro count_irq at
        move.w %d0,-(%sp)
        tst.w \at
        bne.s 1f
        moveq #0,%d0
        move.b 0xC00008,%d0
        move.w %d0,\at+2
1:      addq.w #1,\at
        move.w (%sp)+,%d0
        rte
        .endm
        .macro wait_v v
1:      cmpi.b #\v,(%a2)
        bne.s 1b
        .endm
start:  md_start
        lea 0xC00008,%a2
        clr.l 0xFF0000
        clr.l 0xFF0004
        clr.l 0xFF0008
        clr.l 0xFF000C
        move.w #0x8004,(%a1)            | line interrupt off
        move.w #0x8144,(%a1)            | display on, frame interrupt off
        move.w #0x8A00,(%a1)            | line counter 0: pending on every line
        wait_v 100
        wait_v 0xE2
        move.w (%a1),0xFF0008
        move.w #0x2000,%sr
        move.w #0x8164,(%a1)            | frame interrupt on: requested
        move.w #0x8144,(%a1)            | and off before it is taken
        nop
        wait_v 0xE3
        move.w #0x8014,(%a1)            | line interrupt on
        nop
        move.w #0x8164,(%a1)            | frame interrupt on
        nop
        move.w #0x2700,%sr
        move.w (%a1),0xFF000A
        move.w #0x8004,(%a1)
        move.w #0x8144,(%a1)
        move.w #1,0xFF000C
idle:   bra.s idle

hint_handler:
        count_irq 0xFF0000

vint_handler:
        count_irq 0xFF0004
