; SG-1000 probe (16 KB, no header): RAM mirror, ports, and a TMS9918
; Graphics I picture. Characters 8g (g = 0-3) have row r = (g * 0x35 +
; r * 0x1D) & 0xFF and colours fg (g * 3 + 2) & 15 on bg (g * 5 + 1) & 15;
; the name table holds ((x + y) & 3) * 8; the backdrop is colour 4.
        .include "z80/common.inc"

        .equ    STACK, 0xC400
        .include "z80/vectors.inc"
main:
        ld      a, (0x4000)
        keep    0                       ; 16 KB repeated
        ld      a, (0x8000)
        keep    1                       ; open bus
        ld      a, 0x3C
        ld      (0xC050), a
        ld      a, (0xC450)
        keep    8                       ; 1 KB mirror
        ld      a, (0xE050)
        keep    9

        call    vram_probe
        in      a, (IO_A)
        keep    16
        in      a, (IO_B)
        keep    17

        vdpreg  0, 0x00
        vdpreg  1, 0x80
        vdpreg  2, 0x0E
        vdpreg  3, 0x80
        vdpreg  4, 0x00
        vdpreg  5, 0x7E
        vdpreg  6, 0x00
        vdpreg  7, 0x04

        ld      c, 0                    ; group g
4:      ld      a, c                    ; patterns of character 8g
        rlca
        rlca
        rlca
        rlca
        rlca
        rlca                            ; 8g * 8 = g << 6
        out     (VDP_CTRL), a
        ld      a, 0x40
        out     (VDP_CTRL), a
        ld      hl, sg_patterns
        ld      a, c
        rlca
        rlca
        rlca
        ld      e, a
        ld      d, 0
        add     hl, de
        ld      b, 8
5:      ld      a, (hl)
        out     (VDP_DATA), a
        inc     hl
        djnz    5b
        inc     c
        ld      a, c
        cp      4
        jr      nz, 4b

        vdpaddr 0x6000                  ; colour table
        ld      hl, sg_colours
        ld      b, 4
6:      ld      a, (hl)
        out     (VDP_DATA), a
        inc     hl
        djnz    6b

        vdpaddr 0x7800                  ; name table, 32 x 24
        ld      d, 0
7:      ld      e, 0
8:      ld      a, d
        add     a, e
        and     3
        rlca
        rlca
        rlca
        out     (VDP_DATA), a
        inc     e
        ld      a, e
        cp      32
        jr      nz, 8b
        inc     d
        ld      a, d
        cp      24
        jr      nz, 7b
        vdpaddr 0x7F00
        ld      a, 0xD0
        out     (VDP_DATA), a

        vdpreg  1, 0xE0
        ld      a, 0x55
        ld      (DONE), a
        ei
9:      halt
        in      a, (IO_A)
        ld      (PAD_A), a
        in      a, (IO_B)
        ld      (PAD_B), a
        jr      9b

        .include "z80/probes.inc"

sg_patterns:
        .set    sg_g, 0
        .rept   4
        .set    sg_r, 0
        .rept   8
        .byte   (sg_g * 0x35 + sg_r * 0x1D) & 0xFF
        .set    sg_r, sg_r + 1
        .endr
        .set    sg_g, sg_g + 1
        .endr

sg_colours:
        .set    sg_g, 0
        .rept   4
        .byte   (((sg_g * 3 + 2) & 15) << 4) | ((sg_g * 5 + 1) & 15)
        .set    sg_g, sg_g + 1
        .endr

        .org    0x3FFF
        .byte   0xFF
