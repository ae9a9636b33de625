; Graphics I with magnified 16x16 sprites: early clock at odd x past the
; left edge, odd x past the right edge, above the top, and plain.
        .equ R0, 0x00
        .equ R1, 0xC3
        .equ R2, 0x0E
        .equ R3, 0xFF
        .equ R4, 0x00
        .equ R6, 0x01
        .equ R7, 0x04
        .include "programs/sg_body.s"
sprites: .byte 20,11,4,0x87, 60,251,8,0x0A, 0xF0,50,12,0x05, 100,100,16,0x0C
        .byte 140,201,20,0x83, 0xD0
sprites_end:
