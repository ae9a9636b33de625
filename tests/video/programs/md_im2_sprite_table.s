| 20 linked sprites at ROM 0x1000 for interlace mode 2 (y in double-height
| lines, odd values included), then zero entries up to 80.
        .org 0x1000
        .set i, 0
        .rept 20
        .word 256 + 2 * ((i * 41) % 200) + (i % 2), ((((i % 3) << 2) + (i % 4)) << 8) + (i + 1)
        .word (i * 0x1357) & 0xFFFF, 128 + ((i * 67) % 300)
        .set i, i + 1
        .endr
        .fill 60 * 8, 1, 0
        .org 0x2000
