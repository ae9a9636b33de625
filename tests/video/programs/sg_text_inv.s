; The inverted text form (M1 and M3): fixed columns in the text colours.
        .equ R0, 0x00
        .equ R1, 0xD8
        .equ R2, 0x0E
        .equ R3, 0xFF
        .equ R4, 0x03
        .equ R6, 0x00
        .equ R7, 0x6B
        .include "programs/sg_body.s"
sprites: .byte 20,30,4,0x07, 0xD0
sprites_end:
