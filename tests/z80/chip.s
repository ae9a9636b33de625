; A sound-driver-like loop on a chip at 0x4000-0x5FFF (four ports seen
; over and over): status reads, register and data writes through every
; unprefixed and indexed form that reaches memory, the CB group's, and
; the stack put over the chip for a while.
        .org 0x0000
        di
        ld sp,0x1f00
        ld iy,0x4000
        ld ix,0x5ffc
        ld de,0x4001
        ld bc,0x5ffe
        jp top

        .org 0x0100
top:
        ld a,(0x4000)      ; status
        and 0x80
        jr nz,busy
        ld hl,0x4000
        ld (hl),0x2a       ; register select
        ld a,(count)
        ld (de),a          ; data
        ld (0x4002),a
        ld a,(bc)
        add a,(hl)
        ld (bc),a
        inc (hl)
        dec (hl)
        rlc (hl)           ; the CB group on the chip
        bit 7,(hl)
        set 1,(hl)
        res 1,(hl)
        ld c,(iy+1)
        ld (iy+2),c
        ld (ix+3),0x55
        ld a,(ix+1)
        xor (iy+0)
        ld c,0xfe
        ld hl,(0x4000)
        ld (0x5ffd),hl
        ld (iy+3),a
        ld hl,0x4004
        ld sp,hl           ; the stack over the chip
        push de
        pop hl
        ld sp,0x1f00
        ld a,(0x1f00 - 1)
busy:
        ld hl,count
        inc (hl)
        ld hl,spare        ; and on the RAM
        rrc (hl)
        bit 0,(hl)
        set 6,(hl)
        res 6,(hl)
        jp top

spare:  .byte 0x5a

count:  .byte 0
