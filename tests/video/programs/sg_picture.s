; SG-1000 Graphics II picture: VRAM below 0x3B00 is (address low XOR high),
; three 16x16 sprites, backdrop colour 5.
        .include "programs/vram_fill.s"
        .org 0
start:  di
        ld sp,0xDFF0
        vdp_regs
        vram_fill 0x3B
        ld hl,sprites
        ld b,sprites_end-sprites
        ld c,0xBE
        otir
        ld a,0xC2
        out (0xBF),a
        ld a,0x81
        out (0xBF),a
idle:   jr idle

regs:   .byte 0x82,0x81, 0x02,0x80, 0x0E,0x82, 0xFF,0x83, 0x03,0x84
        .byte 0x76,0x85, 0x00,0x86, 0x05,0x87
regs_end:
sprites:
        .byte 20,30,4,0x07, 25,38,8,0x0A, 100,200,12,0x8C, 0xD0
sprites_end:
