; Mode 4 picture that changes every frame: the picture of m4_body.s, then
; per frame (found by polling the status; every status read is ORed into
; 0xC001) new sprite heights (ten on one line, the rest spread, the end
; marker among them now and then), a name, on half the frames the
; horizontal scroll, and every few frames the sprite columns, a pattern row, a colour, the scroll
; locks with the masked left column, and the vertical scroll. The frame
; count is at 0xC000.
        .include "programs/vram_fill.s"
        .org 0
start:  di
        im 1
        ld sp,0xDFF0
        vdp_regs
        vram_fill 0x40
        out_bf 0x00
        out_bf 0xC0
        ld b,32
        ld e,3
1:      ld a,e
        out (0xBE),a
        add a,7
        ld e,a
        djnz 1b
        xor a
        ld (0xC000),a
        ld (0xC001),a
        out_bf 0xC2             ; display on, tall sprites
        out_bf 0x81

frame:  in a,(0xBF)
        ld c,a
        ld a,(0xC001)
        or c
        ld (0xC001),a
        bit 7,c
        jr z,frame
        ld hl,0xC000
        inc (hl)
        ld d,(hl)               ; D: frame count

        ; horizontal scroll, on 16 frames of 32
        bit 4,d
        jr z,1f
        ld a,d
        out (0xBF),a
        out_bf 0x88
1:

        ; sprite heights: ten at D / 2, six at D + 40 * i
        out_bf 0x00
        out_bf 0x7F
        ld a,d
        srl a
        ld b,10
2:      out (0xBE),a
        djnz 2b
        ld a,d
        ld b,6
3:      out (0xBE),a
        add a,40
        djnz 3b
        ld a,d                  ; the end marker after them on every eighth frame
        and 7
        ld a,0xD0
        jr z,4f
        ld a,0xE8
4:      out (0xBE),a

        ; one name a frame, along the table
        ld a,d
        add a,a
        out (0xBF),a
        ld a,d
        rrca
        rrca
        rrca
        and 0x07
        or 0x78                 ; write to 0x3800 + 0x100 * ((D >> 3) & 7)
        out (0xBF),a
        ld a,d
        out (0xBE),a
        and 1
        out (0xBE),a

        ld a,d
        and 3
        jr nz,5f
        ; sprite columns and patterns
        out_bf 0x80
        out_bf 0x7F
        ld b,16
        ld a,d
6:      out (0xBE),a
        ld e,a
        ld a,b
        out (0xBE),a
        ld a,e
        add a,15
        djnz 6b
5:
        ld a,d
        and 7
        jr nz,7f
        ; a pattern row, a colour
        ld a,d
        out (0xBF),a
        out_bf 0x40
        ld a,d
        out (0xBE),a
        cpl
        out (0xBE),a
        out (0xBE),a
        ld a,d
        out (0xBE),a
        ld a,d
        and 0x1F
        out (0xBF),a
        out_bf 0xC0
        ld a,d
        out (0xBE),a
7:
        ld a,d
        and 15
        jr nz,8f
        ; scroll locks and the masked left column from the count
        ld a,d
        and 0xE0
        or 0x04
        out (0xBF),a
        out_bf 0x80
        ld a,d
        and 0x1F
        jr nz,8f
        ld a,d
        out (0xBF),a
        out_bf 0x89
8:      jp frame

regs:   .byte 0x04,0x80, 0x80,0x81, 0xFF,0x82, 0xFF,0x85, 0xFF,0x86
        .byte 0x03,0x87, 0x00,0x88, 0x00,0x89, 0xFF,0x8A
regs_end:
