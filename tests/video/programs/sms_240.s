; Master System II picture in the 240-line mode (M1 M2 M3 M4 = 0 1 1 1).
        .equ REG0, 0x06
        .equ REG1, 0xC8
        .macro cram_entry
        ld a,e
        out (0xBE),a
        .endm
        .include "programs/m4_body.s"
