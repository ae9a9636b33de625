; SG-1000 Graphics II picture: VRAM below 0x3B00 is (address low XOR high),
; three 16x16 sprites, backdrop colour 5.
        .equ R0, 0x02
        .equ R1, 0xC2
        .equ R2, 0x0E
        .equ R3, 0xFF
        .equ R4, 0x03
        .equ R6, 0x00
        .equ R7, 0x05
        .equ FILL_END, 0x3B
        .include "programs/sg_body.s"
sprites:
        .byte 20,30,4,0x07, 25,38,8,0x0A, 100,200,12,0x8C, 0xD0
sprites_end:
