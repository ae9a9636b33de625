; Master System probe (128 KB, Sega mapper, "TMR SEGA" header); with
; MARK3 set, the 32 KB Mark III variant without mapper.
        .include "z80/common.inc"
        .ifndef MARK3
        .equ    MARK3, 0
        .endif

        .equ    STACK, 0xDFF0
        .include "z80/vectors.inc"
main:
        .if     MARK3 == 0
        ; Sega mapper: slot registers, the fixed first KB, save RAM,
        ; bank wrap. This code stays in the first KB.
        ld      a, (0xA000)
        keep    0                       ; slot 2 starts on bank 2
        ld      a, 5
        ld      (0xFFFF), a
        ld      a, (0xA000)
        keep    1
        ld      a, 3
        ld      (0xFFFE), a
        ld      a, (0x6000)
        keep    2
        ld      a, 7
        ld      (0xFFFD), a
        ld      a, (0x2000)
        keep    3
        ld      a, (0x0000)
        keep    4                       ; still the image's first KB
        xor     a
        ld      (0xFFFD), a
        ld      a, 0x08
        ld      (0xFFFC), a
        ld      a, 0x5A
        ld      (0x8000), a
        xor     a
        ld      (0xFFFC), a
        ld      a, (0xA000)
        keep    5                       ; ROM back at 0x8000
        ld      a, 0x08
        ld      (0xFFFC), a
        ld      a, (0x8000)
        keep    6                       ; the save RAM kept the byte
        xor     a
        ld      (0xFFFC), a
        ld      a, 9
        ld      (0xFFFF), a
        ld      a, (0xA000)
        keep    7                       ; bank 9 of 8 is bank 1
        .else
        ld      a, (0x8000)
        keep    0                       ; 32 KB: open bus above
        ld      a, (0x4000)
        keep    1                       ; the image's KB 16
        .endif

        ld      a, 0x3C
        ld      (0xC050), a
        ld      a, (0xE050)
        keep    8                       ; 8 KB mirror
        ld      a, (0xFFFF)
        keep    9                       ; RAM behind the register
        ld      a, (0xC000)
        keep    10                      ; what reset left in RAM

        call    vram_probe
        call    vcount_probe

        ; I/O control: TH A as an output, high then low.
        ld      a, 0xF5
        out     (IO_CTRL), a
        in      a, (IO_B)
        keep    14
        ld      a, 0xD5
        out     (IO_CTRL), a
        in      a, (IO_B)
        keep    15
        ld      a, 0xFF
        out     (IO_CTRL), a
        in      a, (IO_A)
        keep    16

        .if     MARK3 == 0
        ; Re-selecting the cartridge keeps its banks.
        ld      a, 0xA8
        out     (MEM_CTRL), a
        ld      a, (0xA000)
        keep    17
        .endif

        call    m4_registers
        vdpaddr 0xC000                  ; colour RAM
        ld      hl, m4_palette
        ld      b, 32
2:      ld      a, (hl)
        out     (VDP_DATA), a
        inc     hl
        djnz    2b
        call    m4_picture
        vdpreg  1, 0xE0                 ; display and frame interrupt on

        ld      a, 0x55
        ld      (DONE), a
        ei
3:      halt
        in      a, (IO_A)
        ld      (PAD_A), a
        in      a, (IO_B)
        ld      (PAD_B), a
        jr      3b

; Colour i = (i * 5 + 3) & 0x3F
m4_palette:
        .set    pal_i, 0
        .rept   32
        .byte   (pal_i * 5 + 3) & 0x3F
        .set    pal_i, pal_i + 1
        .endr

        .include "z80/mode4.inc"
        .include "z80/probes.inc"

; Bank tags: byte 0x2000 of bank b holds 0xB0 + b.
        .org    0x2000
        .byte   0xB0
        .org    0x6000
        .byte   0xB1
        .org    0x7FF0
        .ascii  "TMR SEGA"
        .byte   0, 0, 0, 0, 0x34, 0x12, 0x00
        .if     MARK3 == 0
        .byte   0x4F                    ; export, 128 KB
        .set    bank_n, 2
        .rept   6
        .org    bank_n * 0x4000 + 0x2000
        .byte   0xB0 + bank_n
        .set    bank_n, bank_n + 1
        .endr
        .org    0x1FFFF
        .byte   0xFF
        .else
        .byte   0x3C                    ; Japan, 32 KB
        .endif
