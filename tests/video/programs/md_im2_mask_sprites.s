| 21 linked sprites at ROM 0x1000 for interlace mode 2 (y in double-height
| lines, all in front of the planes): on lines 30-45 two sprites, one at
| x 0, which masks the two after it; on lines 100-107 fourteen 24-pixel
| sprites, past the line's 320 pixels; on lines 108-115 one at x 0 before
| a visible one, masked on line 108 only (the line after a full one). Then
| zero entries up to 80.
        .org 0x1000
        .set i, 0
        .macro spr y, size, x
        .set i, i + 1
        .word 256 + 2 * \y, (\size << 8) + (i % 21)
        .word ((i * 0x1357) & 0x7FFF) + 0x8000, \x
        .endm
        spr 30, 0x0D, 168
        spr 30, 0x0D, 228
        spr 30, 0x0D, 0
        spr 30, 0x0D, 278
        spr 30, 0x0D, 328
        .set j, 0
        .rept 14
        spr 100, 0x08, 138 + 22 * j
        .set j, j + 1
        .endr
        spr 108, 0x0C, 0
        spr 108, 0x0C, 188
        .fill 59 * 8, 1, 0
        .org 0x2000
