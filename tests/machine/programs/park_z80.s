; Z80 side of the parked-Z80 test: every stage ends in a loop to itself
; that only the 68000 or an interrupt gets it out of. Counters at 0x1F00:
; +0 starts, +1 entries past the first loop, +2 interrupts, +4 arrivals at
; the last loop.
        .org 0
start:
        di
        ld sp, 0x2000
        im 1
        ld hl, 0x1F00
        inc (hl)
first:  jr first                ; the 68000 turns this into JR +0
        call passed             ; (as long as the count it was: the
        nop                     ; 68000 patches fixed places below)
        ei
        ld b, 3
wait:   halt                    ; woken by the frame interrupt
        djnz wait
        di
jp_at:  jp jp_at                ; the 68000 points this at done
done:   ld hl, 0x1F04
        inc (hl)
last:   jr last

        .org 0x38
        push hl
        ld hl, 0x1F02
        inc (hl)
        pop hl
        ei
        reti

; past the first loop: counted, and a PSG tone started at once, before the
; 68000's own PSG write some lines later (a Z80 left behind would start it
; after that write)
passed: ld hl, 0x1F01
        inc (hl)
        ld a, 0x85              ; tone 0, period 0x105
        ld (0x7F11), a
        ld a, 0x10
        ld (0x7F11), a
        ld a, 0x90              ; volume 0 at its loudest
        ld (0x7F11), a
        ret
