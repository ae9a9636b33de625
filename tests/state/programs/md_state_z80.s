; Z80 side of the Mega Drive state program: counts in its RAM at 0x0100
; and steps a PSG tone by the count.
        .org    0
        di
        ld      sp, 0x2000
        ld      hl, 0
loop:   inc     hl
        ld      (0x0100), hl
        ld      a, h
        and     0x0F
        or      0x80                    ; tone 0, low bits
        ld      (0x7F11), a
        ld      a, l
        and     0x3F
        ld      (0x7F11), a
        ld      a, 0x94
        ld      (0x7F11), a             ; volume
        jr      loop
