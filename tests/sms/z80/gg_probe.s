; Game Gear probe (32 KB, "TMR SEGA" header, export): system ports,
; 12-bit colour RAM, the Mode 4 picture in the 160 x 144 window.
        .include "z80/common.inc"

        .equ    STACK, 0xDFF0
        .include "z80/vectors.inc"
main:
        in      a, (0x00)
        keep    0                       ; START released, overseas
        ld      a, 0x05
        out     (0x01), a
        ld      a, 0x30
        out     (0x02), a
        in      a, (0x01)
        keep    1                       ; data with the direction bits
        in      a, (0x02)
        keep    2
        ld      a, 0xFF
        out     (0x05), a
        in      a, (0x05)
        keep    3                       ; bits 0-2 read 0
        in      a, (0x06)
        keep    4
        ld      a, 0xFF
        out     (0x06), a               ; stereo mask
        ld      a, 0x3C
        ld      (0xC050), a
        ld      a, (0xE050)
        keep    8                       ; 8 KB mirror
        ld      a, (0x8000)
        keep    9                       ; 32 KB: open bus above

        call    vram_probe
        call    vcount_probe
        in      a, (IO_A)
        keep    16

        call    m4_registers
        vdpaddr 0xC000                  ; colour RAM, two bytes a colour
        ld      hl, gg_palette
        ld      b, 64
2:      ld      a, (hl)
        out     (VDP_DATA), a
        inc     hl
        djnz    2b
        call    m4_picture
        vdpreg  1, 0xE0

        ld      a, 0x55
        ld      (DONE), a
        ei
3:      halt
        in      a, (IO_A)
        ld      (PAD_A), a
        in      a, (0x00)
        ld      (PAD_B), a
        jr      3b

; Colour i = (i * 0x123 + 0x0A5) & 0xFFF, low byte first
gg_palette:
        .set    pal_i, 0
        .rept   32
        .byte   (pal_i * 0x123 + 0x0A5) & 0xFF, ((pal_i * 0x123 + 0x0A5) >> 8) & 0x0F
        .set    pal_i, pal_i + 1
        .endr

        .include "z80/mode4.inc"
        .include "z80/probes.inc"

        .org    0x7FF0
        .ascii  "TMR SEGA"
        .byte   0, 0, 0, 0, 0x35, 0x12, 0x00
        .byte   0x6C                    ; Game Gear export, 32 KB
