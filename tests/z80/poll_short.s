; A PCM player on the FM chip's timer A, as sound drivers keep one: each
; sample waits for the overflow in a short status poll (a few passes),
; resets the flag and writes the DAC byte, then does some work. Every
; eighth sample waits in the other loop shapes (BIT 0,A / JR Z, AND 1 /
; JP Z, RRCA / JP NC). After 256 samples the period grows from 3 to 24
; samples (waits of dozens of passes), after 512 it drops back. Interrupts
; on (the vertical one counted at 1F00h); 1F01h-1F02h count the samples.
; The Mega Drive's sound map: RAM at 0000h, the FM chip at 4000h.

        .include "sound_start.inc"

; timer A's period register from B (high bits) and C (low bits)
period: ld (hl),0x24
        ld a,b
        ld (de),a
        ld (hl),0x25
        ld a,c
        ld (de),a
        ret

; flag reset, then the next DAC byte
sample: ld (hl),0x27
        ld a,0x15
        ld (de),a
        ld (hl),0x2A
        exx
        ld a,(bc)
        inc c
        exx
        ld (de),a
        ret

start:  ld hl,0x4000
        ld de,0x4001
        exx
        ld bc,0x0800            ; the samples: the program's own bytes
        exx
        ld (hl),0x2B            ; DAC on
        ld a,0x80
        ld (de),a
        ld bc,0xFF01            ; 3 samples
        call period
        ld (hl),0x27            ; timer A loaded and flagging
        ld a,0x15
        ld (de),a
        ei

loop:   ld a,(0x4000)
        rra
        jr nc,loop
        call sample
        ld a,(0x1F01)
        inc a
        ld (0x1F01),a
        jr nz,work
        ld a,(0x1F02)
        inc a
        ld (0x1F02),a
        ld bc,0xFA00            ; 24 samples
        rra
        jr c,slow
        ld bc,0xFF01            ; 3 samples
slow:   call period
work:   ld a,(0x1F01)
        and 7
        jr nz,loop

wb:     ld a,(0x4000)
        bit 0,a
        jr z,wb
        call sample
wc:     ld a,(0x4000)
        and 1
        jp z,wc
        call sample
wd:     ld a,(0x4000)
        rrca
        jp nc,wd
        call sample
        jr loop
