; Master System program (128 KB, Sega mapper) whose every frame differs:
; the line interrupt recolours the backdrop every 8 lines, the frame
; interrupt counts; the main loop counts and switches the bank at 0x8000.
        .equ    VDP_DATA, 0xBE
        .equ    VDP_CTRL, 0xBF
        .equ    PSG, 0x7F
        .equ    FRAMES, 0xC000
        .equ    LOOPS, 0xC002
        .equ    SEEN, 0xC004
        .equ    LINE_COLOUR, 0xC005

        .macro  vdpreg r, v
        ld      a, \v
        out     (VDP_CTRL), a
        ld      a, 0x80 | \r
        out     (VDP_CTRL), a
        .endm

        .org    0x0000
        di
        im      1
        ld      sp, 0xDFF0
        jp      main

        .org    0x0038
        jp      irq_handler

        .org    0x0066
        retn

        .org    0x0080
irq_handler:
        push    af
        push    hl
        in      a, (VDP_CTRL)
        bit     7, a
        jr      z, line_irq
        ld      hl, (FRAMES)
        inc     hl
        ld      (FRAMES), hl
        ld      a, l
        ld      (LINE_COLOUR), a
        out     (VDP_CTRL), a           ; scroll by the frame count
        ld      a, 0x88
        out     (VDP_CTRL), a
        jr      irq_done
line_irq:
        ld      a, 0x10                 ; CRAM 16: backdrop
        out     (VDP_CTRL), a
        ld      a, 0xC0
        out     (VDP_CTRL), a
        ld      a, (LINE_COLOUR)
        add     a, 5
        ld      (LINE_COLOUR), a
        and     0x3F
        out     (VDP_DATA), a
irq_done:
        pop     hl
        pop     af
        ei
        reti

        .org    0x0100
main:
        vdpreg  0, 0x36                 ; mode 4, line interrupt
        vdpreg  1, 0xE0                 ; display, frame interrupt
        vdpreg  2, 0xFF
        vdpreg  5, 0xFF
        vdpreg  6, 0xFB
        vdpreg  7, 0x00                 ; backdrop: sprite colour 0
        vdpreg  10, 0x07                ; every 8 lines
        ld      a, 0x92                 ; tone 0 loud
        out     (PSG), a
        ld      hl, 0
        ld      (FRAMES), hl
        ld      (LOOPS), hl
        ei
loop:
        ld      hl, (LOOPS)
        inc     hl
        ld      (LOOPS), hl
        ld      a, h
        and     7
        ld      (0xFFFF), a             ; bank at 0x8000
        ld      a, (0x8000)
        ld      (SEEN), a
        ld      a, l
        and     0x0F
        or      0x80
        out     (PSG), a
        ld      a, h
        and     0x3F
        out     (PSG), a
        jr      loop

; Bank tags: the first byte of bank b holds 0xB0 + b.
        .org    0x7FF0
        .ascii  "TMR SEGA"
        .byte   0, 0, 0, 0, 0x34, 0x12, 0x00
        .byte   0x4F                    ; export, 128 KB
        .set    bank_n, 2
        .rept   6
        .org    bank_n * 0x4000
        .byte   0xB0 + bank_n
        .set    bank_n, bank_n + 1
        .endr
        .org    0x1FFFF
        .byte   0xFF
