; Multicolor with the pattern table split in bands (M3 and M2), and sprites.
        .equ R0, 0x02
        .equ R1, 0xC8
        .equ R2, 0x0E
        .equ R3, 0xFF
        .equ R4, 0x03
        .equ R6, 0x00
        .equ R7, 0x05
        .include "programs/sg_body.s"
sprites: .byte 20,30,4,0x07, 100,200,9,0x0A, 0xD0
sprites_end:
