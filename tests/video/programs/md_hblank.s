| The HBlank status flag against the H counter: from the start of line 100,
| 40 pairs of back-to-back reads, the HV counter then the status, one
| instruction (12 clocks) apart, first in H40 (to 0xFF0100), then in H32
| (to 0xFF0200); 0xFF0000 is set when the program is done.
        .include "programs/md_header.s"
        .macro pairs to
        lea \to,%a3
1:      cmpi.b #99,(%a2)
        bne.s 1b
2:      cmpi.b #100,(%a2)
        bne.s 2b
        .rept 40
        move.w (%a2),(%a3)+
        move.w (%a1),(%a3)+
        .endr
        .endm
start:  md_start
        lea 0xC00008,%a2
        clr.w 0xFF0000
        move.w #0x8004,(%a1)
        move.w #0x8144,(%a1)            | display on, no interrupts
        move.w #0x8C81,(%a1)            | H40
        pairs 0xFF0100
        move.w #0x8C00,(%a1)            | H32
        pairs 0xFF0200
        move.w #1,0xFF0000
idle:   bra.s idle

hint_handler:
vint_handler:
        rte
