; Z80 side of the bus timing test. Waits for a command at 0x1F00, then
; reads the address at 0x1F02 and the one after it 768 times (38 T-states
; a pass on its own RAM), leaves the VDP's V counter at 0x1F10 and clears
; the command.
        .org 0
start:
        di
        ld sp, 0x1F00
        ld hl, 0x6000
        ld b, 9
bank0:  ld (hl), 0              ; nine zeros: window at 0x000000
        djnz bank0
wait:   ld a, (0x1F00)
        or a
        jr z, wait
        ld hl, (0x1F02)
        ld d, h
        ld e, l
        inc de
        ld bc, 768
pass:   ld a, (hl)
        ld a, (de)
        dec bc
        ld a, b
        or c
        jp nz, pass
        ld a, (0x7F08)
        ld (0x1F10), a
        xor a
        ld (0x1F00), a
        jr wait
