; Mode 4 sprites 0 (x 200) and 1 (x 204) on lines 50-57: they collide from
; column 204. Status reads during line 50 at about 500, 1500 and 2800
; master cycles into the line, then once more at once; bit 5 of each goes
; to 0xC000-0xC003.
        .include "programs/vram_fill.s"
        .org 0
start:  di
        ld sp,0xDFF0
        vdp_regs
        sprite_pattern0 0xFF
        out_bf 0x00
        out_bf 0x7F
        ld a,49
        out (0xBE),a
        out (0xBE),a
        ld a,0xD0
        out (0xBE),a
        out_bf 0x80
        out_bf 0x7F
        ld a,200
        out (0xBE),a
        xor a
        out (0xBE),a
        ld a,204
        out (0xBE),a
        xor a
        out (0xBE),a
        out_bf 0xC0
        out_bf 0x81
        in a,(0xBF)
2:      in a,(0x7E)
        cp 50
        jr nz,2b
        status_to 0xC000
        ld b,2
3:      djnz 3b
        status_to 0xC001
        ld b,5
4:      djnz 4b
        status_to 0xC002
        status_to 0xC003
        ld a,0xFF
        ld (0xC004),a
idle:   jr idle

regs:   .byte 0x04,0x80, 0x80,0x81, 0xFF,0x82, 0xFF,0x85, 0xFF,0x86, 0x00,0x87, 0xFF,0x8A
regs_end:
