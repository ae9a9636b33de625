| Pico voice program: streams a square wave through the ADPCM chip and
| records what its status showed, over and over.
|
| The wave, 32 nibbles a period: 7 7 7 0 x 13 climbs 10, 29, 62 and on to
| 65 (the step state back at 0), F F F 8 x 13 falls 55, 36, 3 and on to 0.
|
| Pass 1 polls: the chip as reset leaves it (16 kHz, loudest), a word
| written whenever the FIFO has room, 100 periods: a 500 Hz tone of 0.2 s.
| After a gap, pass 2 feeds it from the FIFO-low interrupt (level 3) at
| 8 kHz and 6 dB down, 16 words a batch, 20 batches: 250 Hz for 0.16 s.
        .include "pico_start.inc"
        .equ    ADPCM_DATA, 0x800010
        .equ    ADPCM_CTRL, 0x800012
        .equ    PSG, 0xC00011
        .equ    ST_IDLE, 0xFF0100       | status before the first word
        .equ    ST_BUSY, 0xFF0102       | status right after it
        .equ    ST_FULL, 0xFF0104       | status the first time a word had no room
        .equ    FULL_POLLS, 0xFF0106    | polls that found no room (all passes)
        .equ    ST_END1, 0xFF0108       | status once the polled tone ended
        .equ    ST_IRQ1, 0xFF010A       | status at the first interrupt
        .equ    ST_IRQ2, 0xFF010C       | status at the second
        .equ    IRQS, 0xFF010E          | interrupts taken (all passes)
        .equ    ST_END2, 0xFF0110       | status once the fed tone ended
        .equ    PASSES, 0xFF0112        | passes completed
        .equ    LEFT, 0xFF0114          | batches the interrupt still writes

        .equ    P1_WORDS, 100 * 8
        .equ    P2_BATCHES, 20
        .equ    P2_CTRL, 0x0102         | period 2/16,000 s, attenuation 2

        .org    0
        .long   0x00FFFE00
        .long   start
        .rept   25
        .long   trap
        .endr
        .long   adpcm_irq               | level 3
        .rept   36
        .long   trap
        .endr

        pico_header "VOICE TEST"

start:
        move.w  #0x2700, %sr
        lea     PSG, %a0                | all four PSG channels off
        move.b  #0x9F, (%a0)
        move.b  #0xBF, (%a0)
        move.b  #0xDF, (%a0)
        move.b  #0xFF, (%a0)
        lea     ADPCM_DATA, %a1
        lea     ADPCM_CTRL, %a2
        clr.w   FULL_POLLS
        clr.w   IRQS
        bsr     gap                     | silence before the first tone
        bra.s   polled

pass:
        move.w  #0x8000, (%a2)          | later passes: reset, control back to 0
polled:
        move.w  (%a2), ST_IDLE
        lea     wave(%pc), %a0
        moveq   #0, %d5                 | byte offset into the wave
        moveq   #1, %d4                 | the first word is yet to go
        move.w  #P1_WORDS - 1, %d7
p1_word:
        move.w  (%a2), %d0
        btst    #7, %d0
        beq.s   p1_room
        tst.w   FULL_POLLS
        bne.s   1f
        move.w  %d0, ST_FULL
1:      addq.w  #1, FULL_POLLS
        bra.s   p1_word
p1_room:
        move.w  0(%a0,%d5.w), (%a1)
        addq.w  #2, %d5
        andi.w  #15, %d5
        tst.w   %d4
        beq.s   2f
        move.w  (%a2), ST_BUSY
        moveq   #0, %d4
2:      dbra    %d7, p1_word
p1_end:
        move.w  (%a2), %d0
        bpl.s   p1_end                  | bit 15 clear: still playing
        move.w  %d0, ST_END1
        bsr     gap

        move.w  #P2_BATCHES, LEFT
        move.w  #0x4000 + P2_CTRL, (%a2) | FIFO-low interrupt on
        move.w  #0x2000, %sr
p2_fed:
        tst.w   LEFT
        bne.s   p2_fed
p2_end:
        move.w  (%a2), %d0
        bpl.s   p2_end
        move.w  %d0, ST_END2
        move.w  #0x2700, %sr
        bsr     gap
        addq.w  #1, PASSES
        bra     pass

| About 0.1 s of silence.
gap:
        move.l  #40000, %d0
1:      subq.l  #1, %d0
        bne.s   1b
        rts

| Two periods of the wave per interrupt; the last batch turns it off.
adpcm_irq:
        movem.l %d0-%d1/%a0-%a1, -(%sp)
        move.w  ADPCM_CTRL, %d0
        addq.w  #1, IRQS
        cmpi.w  #1, IRQS
        bne.s   1f
        move.w  %d0, ST_IRQ1
1:      cmpi.w  #2, IRQS
        bne.s   2f
        move.w  %d0, ST_IRQ2
2:      lea     ADPCM_DATA, %a1
        moveq   #1, %d1
3:      lea     wave(%pc), %a0
        .rept   8
        move.w  (%a0)+, (%a1)
        .endr
        dbra    %d1, 3b
        subq.w  #1, LEFT
        bne.s   4f
        move.w  #P2_CTRL, ADPCM_CTRL
4:      movem.l (%sp)+, %d0-%d1/%a0-%a1
        rte

trap:
        bra.s   trap

wave:
        .word   0x7770, 0x0000, 0x0000, 0x0000
        .word   0xFFF8, 0x8888, 0x8888, 0x8888

        .org    0x8000
