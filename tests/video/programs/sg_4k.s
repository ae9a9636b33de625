; SG-1000 VRAM written with 4 KB addressing (register 1 bit 7 clear, as
; after reset), then switched to 16 KB addressing, back and again; the byte
; at 0x0040 read after the first two switches goes to 0xC000 and 0xC001.
        .include "programs/vram_fill.s"
        .macro reg1 v
        ld a,\v
        out (0xBF),a
        ld a,0x81
        out (0xBF),a
        .endm
        .macro read40 to
        ld a,0x40
        out (0xBF),a
        xor a
        out (0xBF),a
        in a,(0xBE)
        ld (\to),a
        .endm
        .org 0
start:  di
        ld sp,0xDFF0
        vram_fill 0x40
        reg1 0x80
        read40 0xC000
        reg1 0x00
        read40 0xC001
        reg1 0x80
        ld a,0xFF
        ld (0xC002),a
idle:   jr idle
