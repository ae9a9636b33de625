| Scenarios for the 68000 tests. The test sets pc to a scenario's fixed
| address (and registers where noted) and runs it.
        .include "vectors.inc"

start:
        bra.s   .

| 0x1000: wait for interrupts with mask 3
        .org    0x1000
irq_wait:
        move.w  #0x2300,%sr
1:      addq.l  #1,%d0
        bra.s   1b

| 0x1100: STOP with every level allowed, then count
        .org    0x1100
stop_wait:
        stop    #0x2000
        addq.l  #1,%d1
        bra.s   .

| 0x1200: drop to user state, then try a privileged move
        .org    0x1200
privilege:
        move.w  #0x0000,%sr
        move.w  #0x2700,%sr
        addq.l  #1,%d2
        bra.s   .

| 0x1300-0x13F0: one exception each, then an idle loop
        .org    0x1300
        trap    #15
        bra.s   .
        .org    0x1310
        illegal
        bra.s   .
        .org    0x1320
        .word   0xA123
        bra.s   .
        .org    0x1330
        .word   0xF456
        bra.s   .
        .org    0x1340
        chk     %d1,%d0
        bra.s   .
        .org    0x1350
        divu.w  #0,%d0
        bra.s   .
        .org    0x1360
        trapv
        bra.s   .
        .org    0x1370
        chk     (0x7200).w,%d0
        bra.s   .
        .org    0x1380
        move.l  #0,%d0                  | sets Z: keeps V clear for TRAPV
        move.w  #2,%ccr
        trapv
        bra.s   .

| 0x1400: address errors
        .org    0x1400
        move.w  %d0,(0x1001).w          | write fault
        bra.s   .
        .org    0x1410
        move.w  (0x1001).w,%d0          | read fault
        bra.s   .
        .org    0x1420
        move.l  %d0,-(%a0)              | a0 odd: fault on the low word
        bra.s   .
        .org    0x1430
        move.w  #0x2000,%sr             | take an interrupt, fault inside it
        bra.s   .

| 0x1500: a write to the device bank 0xC0 raises the delayed interrupt
        .org    0x1500
        move.w  #0x2000,%sr
        move.w  %d0,(0xC00000).l
        addq.l  #1,%d1
        addq.l  #1,%d2
        bra.s   .
        .org    0x1540
        move.w  #0x2000,%sr
        move.l  %d0,(0xC00000).l
        addq.l  #1,%d1
        addq.l  #1,%d2
        bra.s   .
        .org    0x1560
        move.w  #0x2000,%sr
        movem.w %d3-%d4,(0xC00000).l    | two writes, the extra instruction after the first
        addq.l  #1,%d1
        addq.l  #1,%d2
        bra.s   .

| 0x1600: TAS on memory and on a register
        .org    0x1600
        tas     (0x7300).w
        tas     %d0
        bra.s   .

| 0x1700: MOVEM and MOVEP
        .org    0x1700
        movem.l %d0/%a7,-(%a7)
        bra.s   .
        .org    0x1710
        movem.w (%a0)+,%d0/%a0
        bra.s   .
        .org    0x1720
        movep.l %d0,(0,%a0)
        bra.s   .
        .org    0x1730
        movep.w (1,%a0),%d0
        bra.s   .
        .org    0x1740
        movem.w (movem_data,%pc),%d0-%d1
        bra.s   .
movem_data:
        .word   0x8001, 0x1234
        .org    0x1760
        movem.l (%a0),%d0-%d2
        bra.s   .
        .org    0x1770
        movem.w %d0-%d1,(%a0)
        bra.s   .
        .org    0x1780
        .word   0x4CD0, 0x0000          | MOVEM.L (A0) with an empty mask
        bra.s   .

| 0x1800: timing loops
        .org    0x1800
        moveq   #9,%d0
1:      dbf     %d0,1b
        bra.s   .
        .org    0x1820
        mulu.w  #0xFFFF,%d0
        mulu.w  #0,%d0
        muls.w  #0x5555,%d0
        divu.w  #1,%d1
        bra.s   .
        .org    0x1840
        lsl.l   #3,%d0
        lsr.w   %d1,%d0
        roxr.l  %d1,%d0
        bra.s   .
        .org    0x1860
        bne.s   1f                      | Z set: not taken
        nop
1:      bne.w   2f                      | not taken
        nop
2:      beq.s   3f                      | taken
        nop
3:      bsr.w   4f
        nop
4:      nop
        bra.s   .
        .org    0x1880
        reset
        nop
        bra.s   .

| 0x1900: write-only and read-modify-write accesses to the device bank
        .org    0x1900
        st      (0xC00001).l
        clr.w   (0xC00002).l
        move.w  %sr,(0xC00004).l
        or.w    %d0,(0xC00006).l
        move.l  %d0,-(%a0)              | a0 = 0xC00010
        move.l  (0xC0FFFE).l,%d1         | long read at the end of the bank
        move.l  %d1,(0xC0FFFE).l
        move.w  (0x8000).w,%d2           | bank 0xFF
        bra.s   .

| 0x1A00: RTE back to user state with an interrupt pending
        .org    0x1A00
        move.l  #user_code,-(%sp)
        move.w  #0x0000,-(%sp)
        rte
user_code:
        addq.l  #1,%d3
        bra.s   user_code

| 0x1B00: odd word accesses with address errors off stay in the bank
        .org    0x1B00
        move.w  (0xC0FFFF).l,%d0
        move.w  %d0,(0xC0FFFF).l
        bra.s   .

| 0x2000 + 16 * n: single instructions for the edge-case tables
        .org    0x2000
        divs.w  %d1,%d0
        bra.s   .
        .org    0x2010
        asl.l   %d1,%d0
        bra.s   .
        .org    0x2020
        roxr.l  %d1,%d0
        bra.s   .
        .org    0x2030
        rol.b   %d1,%d0
        bra.s   .
        .org    0x2040
        asr.w   %d1,%d0
        bra.s   .
        .org    0x2050
        abcd    %d1,%d0
        bra.s   .
        .org    0x2060
        sbcd    %d1,%d0
        bra.s   .
        .org    0x2070
        nbcd    %d0
        bra.s   .
        .org    0x2080
        ext.w   %d0
        bra.s   .
        .org    0x2090
        swap    %d0
        bra.s   .
        .org    0x20A0
        chk     %d1,%d0
        bra.s   .
        .org    0x20B0
        negx.b  %d0
        bra.s   .
        .org    0x20C0
        divu.w  %d1,%d0
        bra.s   .
        .org    0x20D0
        muls.w  %d1,%d0
        bra.s   .
        .org    0x20E0
        lsl.b   %d1,%d0
        bra.s   .
        .org    0x20F0
        btst    %d1,%d0
        bra.s   .
        .org    0x2100
        sne     %d0
        bra.s   .
        .org    0x2110
        dbf     %d0,.
        bra.s   .
        .org    0x2120
        nbcd    (0xC00001).l
        bra.s   .
        .org    0x2130
        lea     (-2,%a0,%d1.w),%a1
        bra.s   .
        .org    0x2140
        lea     (-2,%a0,%d1.l),%a1
        bra.s   .

| 0x2200 + 0x40 * n: read-modify-write of a device word whose write raises
| the delayed interrupt (flags before the write for AND, after for OR/EOR)
        .org    0x2200
        move.w  #0x2004,%sr
        and.w   %d0,(0xC00000).l
        nop
        bra.s   .
        .org    0x2240
        move.w  #0x2004,%sr
        or.w    %d0,(0xC00000).l
        nop
        bra.s   .
        .org    0x2280
        move.w  #0x2004,%sr
        andi.w  #0x8000,(0xC00000).l
        nop
        bra.s   .
        .org    0x22C0
        move.w  #0x2004,%sr
        eori.w  #0x0001,(0xC00000).l
        nop
        bra.s   .
        .org    0x2300
        move.w  #0x2004,%sr
        add.w   %d0,(0xC00000).l
        nop
        bra.s   .

| 0x2400 + 16 * n: memory-to-memory forms with shared or A7 registers
        .org    0x2400
        cmpm.b  (%a7)+,(%a7)+
        bra.s   .
        .org    0x2410
        cmpm.b  (%a0)+,(%a0)+
        bra.s   .
        .org    0x2420
        cmpm.b  (%a0)+,(%a7)+
        bra.s   .
        .org    0x2430
        addx.b  -(%a7),-(%a7)
        bra.s   .
        .org    0x2440
        abcd    -(%a0),-(%a0)
        bra.s   .
        .org    0x2450
        move.b  (%a7)+,-(%a7)
        bra.s   .
        .org    0x2460
        move.b  -(%a7),(%a7)+
        bra.s   .
        .org    0x2470
        subx.w  -(%a0),-(%a0)
        bra.s   .
        .org    0x2480
        move.w  (%a0)+,(%a0)+
        bra.s   .
        .org    0x2490
        pea     (%a7)
        bra.s   .
        .org    0x24A0
        link    %a7,#-8
        bra.s   .
        .org    0x24B0
        unlk    %a7
        bra.s   .

| 0x2500: BRA.B with the displacement byte 0xFF lands on an odd address
        .org    0x2500
        .word   0x60FF
        nop
        bra.s   .

| 0x2600-0x2670: loops a run ends in one go: a port polled for its bit 3
| (through An and at an absolute address), branches and DBcc to themselves
        .org    0x2600
1:      move.w  (%a1),%d0
        btst    #3,%d0
        bne.s   1b
        .org    0x2610
1:      move.w  0xC00004,%d0
        btst    #3,%d0
        beq.s   1b
        .org    0x2620
        bra.s   .
        .org    0x2630
        beq.s   .
        .org    0x2640
1:      dbf     %d2, 1b
        bra.s   .
        .org    0x2650
1:      dbeq    %d2, 1b
        bra.s   .
| 0x2660: the poll loading its address register first; 0x2670: a poll
| through a0 that then runs out of the loop
        .org    0x2660
1:      movea.l #0xC00004,%a1
        move.w  (%a1),%d0
        btst    #3,%d0
        bne.s   1b
        bra.s   .
        .org    0x2670
1:      move.w  (%a0),%d1
        btst    #3,%d1
        beq.s   1b
        addq.w  #1,%d2
        bra.s   1b

| 0x2680: the instruction after the device write faults, inside the delayed
| interrupt's extra step (a0 odd)
        .org    0x2680
        move.w  #0x2000,%sr
        move.w  %d0,(0xC00000).l
        move.w  %d1,(%a0)
        addq.l  #1,%d2
        bra.s   .

| 0x2700: a port poll whose body writes (a count at 0x3000): no skip may
| take its passes
        .org    0x2700
1:      move.w  (%a1),%d0
        addq.w  #1,0x3000
        btst    #3,%d0
        bne.s   1b
        bra.s   .

| 0x2720: device reads, a word then a long, for the time of each bus cycle
        .org    0x2720
        move.w  (0xC00004).l,%d0
        move.l  (0xC00004).l,%d1
        bra.s   .

| 0x2740: MOVEM blocks stored at A0 and A1 and loaded back
        .org    0x2740
        movem.l %d0-%d3,-(%a0)
        movem.l (%a0)+,%d4-%d7
        movem.w %d0-%d2,(%a1)
        movem.w (%a1),%a2-%a4
        bra.s   .

| 0x2780-0x2900: polls that read a counter (0xC00008) and store it before
| the port's bit 3, each waiting for the bit set and then for it clear: at
| absolute addresses (a word at 0xFFFFF0), through a3 and a4 loaded in the
| loop (words at 0x3100 and 0xFFFFF4); then polls run pass by pass: a store
| of a register the pass does not read, a store into the loop's own code
| (the counter's address), a read of a port that is not a counter
| (0xC00010)
        .macro  counter_poll cc
1:      move.w  0xC00008,%d0
        move.w  %d0,(0xFFF0).w
        move.w  0xC00004,%d0
        btst    #3,%d0
        b\cc\().s 1b
        .endm
        .macro  counter_poll_an cc
1:      movea.l #0xC00004,%a4
        move.w  (%a3),%d2
        move.w  %d2,(0x3100).l
        move.w  0xC00008,%d3
        move.w  %d3,(0xFFF4).w
        move.w  (%a4),%d4
        btst    #3,%d4
        b\cc\().s 1b
        .endm
        .org    0x2780
2:      counter_poll eq
        counter_poll ne
        bra.s   2b
        .org    0x27C0
2:      counter_poll_an eq
        counter_poll_an ne
        bra.s   2b
        .org    0x2880
1:      move.w  0xC00008,%d0
        move.w  %d1,(0xFFF0).w
        move.w  0xC00004,%d0
        btst    #3,%d0
        beq.s   1b
        bra.s   1b
        .org    0x28C0
1:      move.w  0xC00008,%d0
        move.w  %d0,(1b+4).l
        move.w  0xC00004,%d0
        btst    #3,%d0
        beq.s   1b
        bra.s   1b
        .org    0x2900
1:      move.w  0xC00010,%d0
        move.w  %d0,(0xFFF0).w
        move.w  0xC00004,%d0
        btst    #3,%d0
        beq.s   1b
        bra.s   1b

| 0x2940: a long read and a long write, at A0 and A1
        .org    0x2940
        move.l  (%a0),%d0
        move.l  %d1,(%a1)
        bra.s   .

| 0x2960: the poll loading its address register first, waiting for the bit
| set: a pass that ends on the movea leaves the btst's Z, not the read's
        .org    0x2960
1:      movea.l #0xC00004,%a1
        move.w  (%a1),%d0
        btst    #3,%d0
        beq.s   1b
        bra.s   .

| 0x29A0: source reads of each reading family and size (the forms whose
| read goes through the bus out of line), the flags kept by move from SR;
| A0 and A1 point at the data, the absolute forms read 0xC00030
        .org    0x29A0
        move.w  (%a0)+,%d0
        move.b  (%a0),%d1
        add.w   2(%a0),%d1
        sub.l   -2(%a1),%d2
        or.w    -(%a1),%d3
        cmp.l   (%a0)+,%d4
        move.w  %sr,%d5
        cmpa.w  (%a1),%a2
        move.w  %sr,%d6
        adda.w  4(%a0),%a3
        suba.l  (%a1)+,%a4
        tst.b   0xC00031
        move.w  %sr,%d7
        movea.w 0xC00032,%a5
        and.l   (%a0),%d1
        move.l  -4(%a0,%d0.w),%d2
        and.b   1(%a1),%d3
        movea.l (%a0),%a6
        bra.s   .

| 0x2A00: calls and returns, each form that pushes or pops a long at A7
        .org    0x2A00
        bsr.s   1f
        bra.s   .
1:      jsr     2f
        rts
2:      link    %a6,#-8
        pea     (%a6)
        bsr.w   3f
        addq.l  #4,%sp
        unlk    %a6
        rts
3:      rts

| 0x2A40: forms whose two extension words are fetched as one long, 8 bytes
| apart (the test also runs each with its words split across two banks);
| A0 points at the data
        .org    0x2A40
        move.w  #0x1234,6(%a0)
        bra.s   .
        .org    0x2A48
        move.b  #0x56,(0x3011).w
        bra.s   .
        .org    0x2A50
        movem.l %d0/%a1,-8(%a0)
        bra.s   .
        .org    0x2A58
        movem.w (0x3020).w,%d2/%a2
        bra.s   .

| 0x2A68: two instructions, copied by the refresh test into other banks
        .org    0x2A68
        nop
        nop
        bra.s   .

| 0xFFFC: a long immediate whose low word lies in the next bank
        .org    0xFFFC
        move.l  #0x12345678,%d0
        bra.s   .
