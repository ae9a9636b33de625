; Game Gear picture: 12-bit palette entries written as byte pairs
; (low byte E, high byte (E XOR 5) AND 0x0F).
        .equ REG0, 0x24
        .macro cram_entry
        ld a,e
        out (0xBE),a
        xor 5
        and 0x0F
        out (0xBE),a
        .endm
        .include "programs/m4_body.s"
