; Master System program that reads the 8-bit port devices through their
; protocols. The test writes a mode into RAM at 0xC000; the program runs
; that mode's read-out over and over and leaves the bytes it read at
; 0xC100 onwards. 0xC0FE counts passes of the main loop.
        .equ    IO_A, 0xDC
        .equ    IO_B, 0xDD
        .equ    IO_CTRL, 0x3F
        .equ    VCOUNT, 0x7E
        .equ    HCOUNT, 0x7F

        .equ    MODE, 0xC000
        .equ    PASSES, 0xC0FE
        .equ    RES, 0xC100

; Port 0x3F values: port A TH (and TR) as outputs, port B all inputs.
        .equ    TH_HIGH, 0x2D           ; TH A out high, TR A in
        .equ    TH_LOW, 0x0D            ; TH A out low
        .equ    TR_HIGH_TH_HIGH, 0x3C   ; TR A and TH A out, both high
        .equ    TR_LOW_TH_HIGH, 0x2C
        .equ    TR_LOW_TH_LOW, 0x0C
        .equ    ALL_INPUTS, 0xFF

        .macro  ctrl v
        ld      a, \v
        out     (IO_CTRL), a
        .endm

        .macro  keep_a n
        in      a, (IO_A)
        ld      (RES + \n), a
        .endm

        .org    0x0000
        di
        im      1
        ld      sp, 0xDFF0
        jp      main

        .org    0x0066
        retn

        .org    0x0080
main:
        ctrl    ALL_INPUTS
loop:
        ld      hl, (PASSES)
        inc     hl
        ld      (PASSES), hl
        ld      a, (MODE)
        cp      1
        jp      z, pads
        cp      2
        jp      z, master_tap
        cp      3
        jp      z, paddle
        cp      4
        jp      z, sports_pad
        cp      5
        jp      z, graphic_board
        cp      6
        jp      z, phaser
        jp      loop

; Mode 1: both pads as the two data ports show them.
pads:
        ctrl    ALL_INPUTS
        in      a, (IO_A)
        ld      (RES + 0), a
        in      a, (IO_B)
        ld      (RES + 1), a
        jp      loop

; Mode 2: the four pads of a Master Tap on port A, one per falling TH.
master_tap:
        ctrl    TH_HIGH
        keep_a  2
        ctrl    TH_LOW
        ctrl    TH_HIGH
        keep_a  3
        ctrl    TH_LOW
        ctrl    TH_HIGH
        keep_a  4
        ctrl    TH_LOW
        ctrl    TH_HIGH
        keep_a  5
        ctrl    TH_LOW
        ctrl    TH_HIGH
        jp      loop

; Mode 3: paddle on port A, high nibble with TH high, low nibble with TH low.
paddle:
        ctrl    TH_HIGH
        keep_a  6
        ctrl    TH_LOW
        keep_a  7
        ctrl    TH_HIGH
        jp      loop

; Mode 4: sports pad on port A, one nibble per TH edge.
sports_pad:
        ctrl    TH_HIGH
        ctrl    TH_LOW
        keep_a  8                       ; x high
        ctrl    TH_HIGH
        keep_a  9                       ; x low
        ctrl    TH_LOW
        keep_a  10                      ; y high
        ctrl    TH_HIGH
        keep_a  11                      ; y low
        jp      loop

; Mode 5: graphic board on port A: TR low starts, TH steps the nibbles.
graphic_board:
        ctrl    TR_HIGH_TH_HIGH
        keep_a  12                      ; idle
        ctrl    TR_LOW_TH_HIGH
        keep_a  13                      ; buttons
        ctrl    TR_LOW_TH_LOW
        keep_a  14
        ctrl    TR_LOW_TH_HIGH
        keep_a  15
        ctrl    TR_LOW_TH_LOW
        keep_a  16                      ; x high
        ctrl    TR_LOW_TH_HIGH
        keep_a  17                      ; x low
        ctrl    TR_LOW_TH_LOW
        keep_a  18                      ; y high
        ctrl    TR_LOW_TH_HIGH
        keep_a  19                      ; y low
        ctrl    TR_HIGH_TH_HIGH
        jp      loop

; Mode 6: Light Phaser on port A, TH an input: wait for the light, then
; note the line, the latched H counter and the trigger, and go idle.
phaser:
        ctrl    ALL_INPUTS
phaser_wait:
        in      a, (IO_B)
        bit     6, a
        jr      nz, phaser_wait
        in      a, (VCOUNT)
        ld      (RES + 20), a
        in      a, (IO_B)               ; a second read inside the window
        in      a, (HCOUNT)
        ld      (RES + 21), a
        in      a, (IO_A)
        ld      (RES + 22), a
        ld      a, (RES + 23)
        inc     a
        ld      (RES + 23), a
        xor     a
        ld      (MODE), a
        jp      loop

        .org    0x7FF0
        .ascii  "TMR SEGA"
        .byte   0, 0, 0, 0, 0x21, 0x43, 0x00
        .byte   0x4C                    ; export, 32 KB
