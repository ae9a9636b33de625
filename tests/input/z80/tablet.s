; SG-1000 drawing-tablet cartridge probe: selects each axis through 0x6000
; and reads the pen state at 0x8000 and the coordinate at 0xA000, over and
; over, into RAM at 0xC100: pen/busy after selecting x, x, pen/busy again,
; y. The test gives the image the checksum of the tablet cartridge.
        .org    0x0000
        di
        im      1
        ld      sp, 0xC3F0
        jp      loop

        .org    0x0066
        retn

        .org    0x0080
loop:
        ld      a, 1
        ld      (0x6000), a             ; x axis, busy
        ld      a, (0x8000)
        ld      (0xC100), a
        ld      a, (0xA000)
        ld      (0xC101), a
        ld      a, (0x8000)
        ld      (0xC102), a
        xor     a
        ld      (0x6000), a             ; y axis
        ld      a, (0xA000)
        ld      (0xC103), a
        jr      loop

        .org    0x7FFF
        .byte   0
