; Benchmark: a sound-driver-like mix of table walks, arithmetic, indexed
; loads, bit tests, calls, stack work, block moves and I/O, forever.
        .org 0x0000
        di
        ld sp,0xff00
        im 1
        ei
        jp top

; frame interrupt: acknowledge and count frames at 0xC000
        .org 0x0038
        push af
        push hl
        in a,(0xbf)
        ld hl,(0xc000)
        inc hl
        ld (0xc000),hl
        pop hl
        pop af
        ei
        reti

        .org 0x0100
top:
        ld ix,0x8000
        ld iy,channels
        ld b,8
chan:
        ld a,(iy+0)
        add a,(iy+1)
        ld (iy+0),a
        jr nc,no_carry
        inc (iy+2)
no_carry:
        ld l,(iy+2)
        ld h,0
        add hl,hl
        add hl,hl
        ld de,0x9000
        add hl,de
        ld e,(hl)
        inc hl
        ld d,(hl)
        ex de,hl
        ld (ix+0),l
        ld (ix+1),h
        bit 0,(iy+3)
        call nz,envelope
        ld a,(iy+3)
        rrca
        xor b
        and 0x1f
        out (0x7f),a
        ld de,4
        add iy,de
        inc ix
        inc ix
        djnz chan

        ; block move and compare
        ld hl,0x8000
        ld de,0xa000
        ld bc,32
        ldir
        ld hl,0xa000
        ld bc,32
        ld a,0x55
        cpir

        ; a small multiply by shifts
        ld hl,0
        ld de,0x1234
        ld a,0x5a
        ld b,8
mul:
        add hl,hl
        rla
        jr nc,mul_skip
        add hl,de
mul_skip:
        djnz mul
        push hl
        exx
        pop hl
        ld bc,0x0010
        sbc hl,bc
        exx
        in a,(0x7e)
        jp top

envelope:
        push bc
        ld a,(iy+1)
        srl a
        sra a
        rlc (iy+1)
        set 1,(iy+3)
        res 1,(iy+3)
        neg
        daa
        pop bc
        ret

channels:
        .byte 0x10, 0x33, 0x01, 0x01
        .byte 0x20, 0x44, 0x02, 0x00
        .byte 0x30, 0x55, 0x03, 0x01
        .byte 0x40, 0x66, 0x04, 0x00
        .byte 0x50, 0x77, 0x05, 0x01
        .byte 0x60, 0x88, 0x06, 0x00
        .byte 0x70, 0x99, 0x07, 0x01
        .byte 0x80, 0xaa, 0x08, 0x00
