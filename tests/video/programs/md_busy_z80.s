; Z80 side of the busy program: sets up an FM tone on channel 1, turns the
; DAC on and streams a rising wave to it without end, a sample every few
; hundred clocks.
        .org    0
        di
        ld      sp, 0x2000
        ld      hl, fm_init
        ld      b, (fm_init_end - fm_init) / 2
init:   ld      a, (hl)
        ld      (0x4000), a
        inc     hl
        ld      a, (hl)
        ld      (0x4001), a
        inc     hl
        djnz    init
        ld      a, 0x2A                 ; DAC data from now on
        ld      (0x4000), a
        ld      c, 0
loop:   ld      a, c
        add     a, 3
        ld      c, a
        ld      (0x4001), a
        ld      b, 14
wait:   djnz    wait
        jr      loop

fm_init:                                ; register, value
        .byte   0x22, 0x00, 0x27, 0x00, 0x28, 0x00
        .byte   0xB0, 0x07, 0xB4, 0xC0  ; algorithm 7, both sides
        .byte   0x30, 0x01, 0x34, 0x02, 0x38, 0x03, 0x3C, 0x04
        .byte   0x40, 0x10, 0x44, 0x20, 0x48, 0x7F, 0x4C, 0x7F
        .byte   0x50, 0x1F, 0x54, 0x1F, 0x58, 0x1F, 0x5C, 0x1F
        .byte   0x60, 0x00, 0x64, 0x00, 0x68, 0x00, 0x6C, 0x00
        .byte   0x80, 0x0F, 0x84, 0x0F, 0x88, 0x0F, 0x8C, 0x0F
        .byte   0xA4, 0x22, 0xA0, 0x69, 0x28, 0xF0
        .byte   0x2B, 0x80              ; DAC on
fm_init_end:
