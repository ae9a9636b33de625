; Status polls of the FM chip: waits for timer A, timer B and the busy
; flag in the loop shapes the poll skip knows, a tone playing meanwhile.
; The Mega Drive's sound map: RAM at 0000h, the FM chip at 4000h.
; Phase 1 (interrupts off): eight timer A waits, LD A,(4000h) / RRA /
; JR NC; the test checks when each one leaves. Phase 2 (interrupts on):
; timer B waits (BIT 1,A / JR Z) and timer A waits (AND 1 / JP Z).
; 1F00h counts interrupts, 1F01h the passes left, 1F02h the rounds done.

        .include "sound_start.inc"

; FM register B := C, then wait while the chip is busy (RLA / JR C).
wr:     ld (hl),b
        ld a,c
        ld (de),a
busy:   ld a,(0x4000)
        rla
        jr c,busy
        ret

start:  ld hl,0x4000
        ld de,0x4001
        ; channel 1: algorithm 7, both sides, operator 1 alone heard
        ld b,0xB0
        ld c,0x07
        call wr
        ld b,0xB4
        ld c,0xC0
        call wr
        ld b,0x30
        ld c,0x01
        call wr
        ld b,0x40
        ld c,0x10
        call wr
        ld b,0x50
        ld c,0x1F
        call wr
        ld b,0x80
        ld c,0x0F
        call wr
        ld b,0x44
        ld c,0x7F
        call wr
        ld b,0x48
        ld c,0x7F
        call wr
        ld b,0x4C
        ld c,0x7F
        call wr
        ld b,0xA4
        ld c,0x22
        call wr
        ld b,0xA0
        ld c,0x69
        call wr
        ld b,0x28
        ld c,0xF0
        call wr
        ; timer A: 3C0h, 64 samples
        ld b,0x24
        ld c,0xF0
        call wr
        ld b,0x25
        ld c,0x00
        call wr
        ld b,0x27
        ld c,0x15
        call wr
        ld a,8
        ld (0x1F01),a

wa:     ld a,(0x4000)
        rra
        jr nc,wa
        ld b,0x27
        ld c,0x15
        call wr
        ld a,(0x1F01)
        dec a
        ld (0x1F01),a
        jr nz,wa

        ; timer B: C0h, 1024 samples; both timers run
        ld b,0x26
        ld c,0xC0
        call wr
        ld b,0x27
        ld c,0x3F
        call wr
        ei
round:  ld a,6
        ld (0x1F01),a
wb:     ld a,(0x4000)
        bit 1,a
        jr z,wb
        ld b,0x27
        ld c,0x2F
        call wr
wc:     ld a,(0x4000)
        and 1
        jp z,wc
        ld b,0x27
        ld c,0x1F
        call wr
        ld a,(0x1F01)
        dec a
        ld (0x1F01),a
        jr nz,wb
        ld a,(0x1F02)
        inc a
        ld (0x1F02),a
        jr round
