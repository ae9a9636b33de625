; The Mega Drive's Z80 on the VDP through 0x7F00-0x7F1F: status bytes,
; byte-doubled control and data writes, data reads; results from 0x1000.
        .org 0
start:  di
        ld sp,0x1F00
        ld a,(0x7F04)
        ld (0x1000),a
        ld a,(0x7F05)
        ld (0x1001),a
        ld hl,0x7F04
        ld (hl),0x41
        ld (hl),0x00
        ld a,0x5A
        ld (0x7F00),a
        ld a,0xC3
        ld (0x7F00),a
        ld (hl),0x01
        ld (hl),0x00
        ld a,(0x7F00)
        ld (0x1002),a
        ld a,(0x7F01)
        ld (0x1003),a
        ld (hl),0x8F
        ld a,0xFF
        ld (0x1010),a
idle:   jr idle
