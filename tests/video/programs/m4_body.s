; Mode 4 picture: every VRAM byte below 0x3F00 is (address low XOR high),
; then the sprite table, the palette, display on and an idle loop.
; The including file defines REG0, optionally REG1 (register 1 with the
; display on, default 0xC0) and the cram_entry macro (value in E).
        .include "programs/vram_fill.s"
        .ifndef REG1
        .equ REG1, 0xC0
        .endif
        .org 0
start:  di
        im 1
        ld sp,0xDFF0
        vdp_regs
        vram_fill 0x3F
        ld hl,sprites
        ld b,0
        ld c,0xBE
        otir
        xor a
        out (0xBF),a
        ld a,0xC0
        out (0xBF),a
        ld b,32
        ld e,3
palette:
        cram_entry
        ld a,e
        add a,7
        ld e,a
        djnz palette
        ld a,REG1
        out (0xBF),a
        ld a,0x81
        out (0xBF),a
idle:   jr idle

regs:   .byte REG0,0x80, 0x80,0x81, 0xFF,0x82, 0xFF,0x85, 0xFF,0x86
        .byte 0x03,0x87, 0x5B,0x88, 0x13,0x89, 0xFF,0x8A
regs_end:

; 64 y positions (ten on one line: the last two are dropped), 64 unused
; bytes, then 64 x / pattern pairs.
sprites:
        .byte 20,20,20,20,20,20,20,20,20,20,100,150,0xD0
        .fill 51,1,0
        .fill 64,1,0
        .byte 10,1, 32,4, 54,7, 76,10, 98,13, 120,16, 142,19, 164,22
        .byte 186,25, 208,28, 60,31, 200,34
        .fill 104,1,0
