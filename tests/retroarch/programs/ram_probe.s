; A Master System cartridge that writes two bytes into RAM, the second
; through the mirror at 0xE000, and waits.
        .org    0x0000
        di
        ld      sp, 0xDFF0
        ld      a, 0x5A
        ld      (0xC100), a
        ld      a, 0xA5
        ld      (0xE101), a
wait:   jr      wait

        .org    0x7FFF
        .byte   0xFF
