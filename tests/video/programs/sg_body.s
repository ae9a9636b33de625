; SG-1000 picture: registers R0, R2-R4, R6 and R7 from the including file,
; every VRAM byte below page FILL_END (default 0x40, all of it) set to
; (address low XOR high), the sprite table at 0x3B00 from
; `sprites` (including file, ended by `sprites_end`), then register 1 = R1.
        .include "programs/vram_fill.s"
        .ifndef FILL_END
        .equ FILL_END, 0x40
        .endif
        .org 0
start:  di
        ld sp,0xDFF0
        vdp_regs
        vram_fill FILL_END
        xor a
        out (0xBF),a
        ld a,0x7B
        out (0xBF),a
        ld hl,sprites
        ld b,sprites_end-sprites
        ld c,0xBE
        otir
        ld a,R1
        out (0xBF),a
        ld a,0x81
        out (0xBF),a
idle:   jr idle

regs:   .byte R0,0x80, 0x80,0x81, R2,0x82, R3,0x83, R4,0x84, 0x76,0x85, R6,0x86, R7,0x87
regs_end:
