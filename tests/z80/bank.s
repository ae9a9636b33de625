; A sample player's reads through a bank window at 0x8000-0xFFFF: a
; pointer walked over both halves (the upper one taken by a handler of its
; own), every unprefixed and indexed form that reads memory there, the
; stack over the window, and a port write after each pass to show the time.
        .org 0x0000
        di
        ld sp,0x1f00
        jp top

        .org 0x0100
top:
        ld hl,(ptr)
        ld a,(hl)          ; the sample
        out (0x10),a
        inc hl
        ld a,h
        or a
        jr nz,keep
        ld h,0x80          ; past 0xFFFF: back to the window's start
keep:
        ld (ptr),hl
        ld b,a
        ld a,(0x8123)
        add a,(hl)
        ld de,0xc010
        ld a,(de)
        ld bc,0xa001
        ld a,(bc)
        inc (hl)           ; read there, written through the handler
        push hl
        pop ix
        ld c,(ix+5)
        add a,(ix-3)
        ld iy,0xbff8
        ld e,(iy+7)        ; the last byte of the lower half
        ld hl,(0xbfff)     ; a byte from each half
        ld hl,(0xffff)     ; 0xFFFF and 0x0000
        ld sp,0x8800
        pop de
        ld sp,0xbfff
        pop de             ; a byte from each half
        ld sp,0x1f00
        ldi                ; prefixed: through the handlers
        rlc (ix+1)
        out (0x11),a
        jp top

ptr:    .word 0x8000
