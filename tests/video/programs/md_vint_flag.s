| The frame interrupt flag (status bit 7) and the frame interrupt against
| the H counter on the first blanking line (V counter 0xE0). Each run waits
| for the line, then makes 20 pairs of back-to-back reads, the HV counter
| then the status, one instruction (12 clocks) apart, to 0xFF0100 + 0x100
| per run. The first six runs mask the interrupt (status register 0x2700)
| for the first 16 pairs and unmask it for the last 4; the other six take it
| where it comes. The runs of each six start 0 to 5 nops (4 clocks each)
| after the line's start. At +0x80 of its run the frame interrupt handler stores the
| HV counter it finds, the status after its acknowledge, a count and the low
| word of the address it returns to; +0x88 holds the address of the pairs.
| After two runs to settle, twelve runs in H40 (0xFF0100..), then twelve in
| H32 (0xFF0D00..); 0xFF0000 is set when the program is done.
        .include "programs/md_header.s"
        .macro pairs n
        .rept \n
        move.w (%a2),(%a3)+
        move.w (%a1),(%a3)+
        .endr
        .endm
        .macro run to, nops, sr
        lea \to,%a3
        lea \to+0x80,%a4
        lea 3f,%a0
        move.w %a0,8(%a4)
1:      cmpi.b #0xDF,(%a2)
        bne.s 1b
        move.w #\sr,%sr
2:      cmpi.b #0xE0,(%a2)
        bne.s 2b
        .rept \nops
        nop
        .endr
3:      pairs 16
        move.w #0x2000,%sr
        pairs 4
        lea 0xFF1F00,%a4                | later interrupts to the scratch slot
        .endm
        .macro width base
        run \base, 0, 0x2700
        run \base+0x100, 1, 0x2700
        run \base+0x200, 2, 0x2700
        run \base+0x300, 3, 0x2700
        run \base+0x400, 4, 0x2700
        run \base+0x500, 5, 0x2700
        run \base+0x600, 0, 0x2000
        run \base+0x700, 1, 0x2000
        run \base+0x800, 2, 0x2000
        run \base+0x900, 3, 0x2000
        run \base+0xA00, 4, 0x2000
        run \base+0xB00, 5, 0x2000
        .endm
start:  md_start
        lea 0xC00008,%a2
        lea 0xFF1F00,%a4
        lea 0xFF0000,%a0
        move.w #0x1900/4-1,%d0
4:      clr.l (%a0)+
        dbra %d0,4b
        move.w #0x8004,(%a1)
        move.w #0x8164,(%a1)            | display on, frame interrupt on
        move.w #0x8C81,(%a1)            | H40
        move.w #0x2000,%sr
        run 0xFF1E00, 0, 0x2000         | two frames to settle, not stored
        run 0xFF1E00, 0, 0x2000
        width 0xFF0100
        move.w #0x8C00,(%a1)            | H32
        width 0xFF0D00
        move.w #0x2700,%sr
        move.w #1,0xFF0000
idle:   bra.s idle

hint_handler:
        rte
vint_handler:
        move.w (%a2),(%a4)
        move.w (%a1),2(%a4)
        addq.w #1,4(%a4)
        move.w 4(%sp),6(%a4)
        rte
