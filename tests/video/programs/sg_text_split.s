; Text with the pattern table split in bands (M1 and M2).
        .equ R0, 0x02
        .equ R1, 0xD0
        .equ R2, 0x0E
        .equ R3, 0xFF
        .equ R4, 0x03
        .equ R6, 0x00
        .equ R7, 0xF4
        .include "programs/sg_body.s"
sprites: .byte 20,30,4,0x07, 0xD0
sprites_end:
