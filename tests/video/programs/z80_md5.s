; The Mega Drive's 8-bit mode switched to Mode 5 by the Z80: four-byte
; commands on port 0xBF, byte writes and reads of VRAM, CRAM and VSRAM on
; port 0xBE, a VRAM fill and a copy; the bytes read go to 0xC000 on.
        .macro cmd b0,b1,b2
        ld a,\b0
        out (0xBF),a
        ld a,\b1
        out (0xBF),a
        ld a,\b2
        out (0xBF),a
        xor a
        out (0xBF),a
        .endm
        .macro regw r,v
        ld a,\v
        out (0xBF),a
        ld a,0x80+\r
        out (0xBF),a
        .endm
        .org 0
start:  di
        ld sp,0xDFF0
        ld hl,0xC000
        regw 1,0x04
        regw 15,0x01
; VRAM 0x5234-0x5236, read back
        cmd 0x34,0x52,0x01
        ld a,0x11
        out (0xBE),a
        ld a,0x22
        out (0xBE),a
        ld a,0x33
        out (0xBE),a
        cmd 0x34,0x12,0x01
        ld b,3
1:      in a,(0xBE)
        ld (hl),a
        inc hl
        djnz 1b
; CRAM entry 2: red and green from the even byte, blue from the odd one
        cmd 0x04,0xC0,0x00
        ld a,0xEE
        out (0xBE),a
        ld a,0x0A
        out (0xBE),a
        cmd 0x04,0x00,0x20
        in a,(0xBE)
        ld (hl),a
        inc hl
        in a,(0xBE)
        ld (hl),a
        inc hl
; VSRAM bytes 6 and 7
        cmd 0x06,0x40,0x10
        ld a,0x5A
        out (0xBE),a
        ld a,0xA5
        out (0xBE),a
        cmd 0x06,0x00,0x10
        in a,(0xBE)
        ld (hl),a
        inc hl
        in a,(0xBE)
        ld (hl),a
        inc hl
; VRAM fill of 4 after the byte at 0x6000
        regw 1,0x14
        regw 19,0x04
        regw 20,0x00
        regw 23,0x80
        cmd 0x00,0x60,0x81
        ld a,0x77
        out (0xBE),a
; VRAM copy of the 3 bytes at 0x5234 to 0x7000
        regw 19,0x03
        regw 21,0x34
        regw 22,0x52
        regw 23,0xC0
        cmd 0x00,0x30,0xC1
        ld (hl),0xFF
idle:   jr idle
