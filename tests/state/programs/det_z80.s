; 8-bit program for the run-ahead tests (SG-1000, Mark III, Master System,
; Game Gear): the frame interrupt counts and scrolls, the pause button's
; NMI counts and sounds noise, the main loop reads both pads and the Game
; Gear's Start port, colours the backdrop from them and steps PSG tones.
        .equ    VDP_DATA, 0xBE
        .equ    VDP_CTRL, 0xBF
        .equ    PSG, 0x7F
        .equ    FRAMES, 0xC000
        .equ    PAUSES, 0xC002
        .equ    PADS, 0xC004
        .equ    LOOPS, 0xC006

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
        push    af
        push    hl
        in      a, (VDP_CTRL)
        ld      hl, (FRAMES)
        inc     hl
        ld      (FRAMES), hl
        ld      a, l
        out     (VDP_CTRL), a           ; scroll by the frame count
        ld      a, 0x88
        out     (VDP_CTRL), a
        pop     hl
        pop     af
        ei
        reti

        .org    0x0066
        push    af
        push    hl
        ld      hl, (PAUSES)
        inc     hl
        ld      (PAUSES), hl
        ld      a, l
        and     3
        or      0xE4                    ; noise, rate from the count
        out     (PSG), a
        ld      a, 0xF2
        out     (PSG), a
        pop     hl
        pop     af
        retn

        .org    0x0100
main:
        vdpreg  0, 0x06                 ; mode 4 where there is one
        vdpreg  1, 0xE0                 ; display, frame interrupt
        vdpreg  2, 0xFF
        vdpreg  5, 0xFF
        vdpreg  6, 0xFB
        vdpreg  7, 0x00
        ld      a, 0x92
        out     (PSG), a
        ld      hl, 0
        ld      (FRAMES), hl
        ld      (PAUSES), hl
        ld      (LOOPS), hl
        ei
loop:
        ld      hl, (LOOPS)
        inc     hl
        ld      (LOOPS), hl
        in      a, (0xDC)
        ld      (PADS), a
        ld      b, a
        in      a, (0xDD)
        ld      (PADS + 1), a
        in      a, (0x00)
        xor     b
        ld      b, a
        ld      a, 0x10                 ; CRAM 16: backdrop
        out     (VDP_CTRL), a
        ld      a, 0xC0
        out     (VDP_CTRL), a
        ld      a, b
        and     0x3F
        out     (VDP_DATA), a
        ld      a, b
        and     0x0F
        or      0xA0                    ; tone 1 from the pads
        out     (PSG), a
        ld      a, h
        and     0x3F
        out     (PSG), a
        ld      a, b
        and     0x0F
        or      0xB0
        out     (PSG), a
        jr      loop

        .org    0x7FF0
        .ascii  "TMR SEGA"
        .byte   0, 0, 0, 0, 0x35, 0x12, 0x00
        .byte   0x4C                    ; export, 32 KB
