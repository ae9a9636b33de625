; SG-1000: five sprites (numbers 0-4) on lines 50-57 and the end marker in
; slot 5. The frame interrupt reads the status and keeps the first eight
; values from 0xC000 on.
        .org 0
start:  di
        ld sp,0xDFF0
        im 1
        ld hl,0xC000
        ld (0xC010),hl
        ld hl,regs
        ld b,regs_end-regs
        ld c,0xBF
        otir
        xor a                   ; write address 0x3B00: the sprite table
        out (0xBF),a
        ld a,0x7B
        out (0xBF),a
        ld hl,sprites
        ld b,sprites_end-sprites
        ld c,0xBE
        otir
        in a,(0xBF)
        ld a,0xE0               ; display and frame interrupt on, 8x8 sprites
        out (0xBF),a
        ld a,0x81
        out (0xBF),a
        ei
idle:   jr idle

        .org 0x38
        push af
        push hl
        in a,(0xBF)
        ld hl,(0xC010)
        bit 3,l
        jr nz,1f
        ld (hl),a
        inc hl
        ld (0xC010),hl
1:      pop hl
        pop af
        ei
        reti

regs:   .byte 0x80,0x81, 0x02,0x80, 0x0E,0x82, 0xFF,0x83, 0x03,0x84
        .byte 0x76,0x85, 0x00,0x86, 0x05,0x87
regs_end:
sprites:
        .byte 49,10,0,0x07, 49,40,0,0x08, 49,70,0,0x09, 49,100,0,0x0A, 49,130,0,0x0B
        .byte 0xD0
sprites_end:
