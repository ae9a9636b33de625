; Mode 4 sprites 0 and 1 at the Y held at 0x0200 (0xF0 as assembled; a
; test may change it) and X 0x7C, sprite 2 the end marker, a 192-line frame.
; At Y 0xF0 the two overlap on V counter lines 0xF1-0xF8, in the border
; before line 0. The status is read (and so cleared) when the V counter
; reaches 0xC0, the first border line, then again once it is back at 0
; (after the border and the blanking) and once more at once; bit 5 of each
; goes to 0xC000-0xC002.
        .include "programs/vram_fill.s"
        .macro wait_v v
1:      in a,(0x7E)
        cp \v
        jr nz,1b
        .endm
        .org 0
start:  di
        ld sp,0xDFF0
        vdp_regs
        sprite_pattern0 0x80          ; sprite pattern 0 at 0x2000: column 0 set
        out_bf 0x00             ; Y table at 0x3F00
        out_bf 0x7F
        ld a,(sprite_y)
        out (0xBE),a
        out (0xBE),a
        ld a,0xD0
        out (0xBE),a
        out_bf 0x80             ; X and pattern at 0x3F80
        out_bf 0x7F
        ld a,0x7C
        out (0xBE),a
        xor a
        out (0xBE),a
        ld a,0x7C
        out (0xBE),a
        xor a
        out (0xBE),a
        out_bf 0xC0             ; display on
        out_bf 0x81
        wait_v 0x80             ; a frame that starts with the display on
        wait_v 0xC0
        status_to 0xC000
        wait_v 0x00
        status_to 0xC001
        status_to 0xC002
        ld a,0xFF
        ld (0xC003),a
idle:   jr idle

        .org 0x200
sprite_y: .byte 0xF0
regs:   .byte 0x04,0x80, 0x80,0x81, 0xFF,0x82, 0xFF,0x85, 0xFF,0x86, 0x00,0x87, 0xFF,0x8A
regs_end:
