; Port polls in the shapes a Master System program waits with, one after
; the other, round after round. RAM from 0xC000: +0 rounds, +1 every
; status byte the first loop read ORed together, +2 (word) the passes of
; the counting loop in the last round, +4 the line the line-counter wait
; left on, +6 the passes of the RAM-counting loop (all rounds, low byte),
; +0x20 frame interrupts taken.
        .org 0
        di
        im 1
        ld sp,0xDFF0
        jp start

        .org 0x38
irq:    push af
        in a,(0xBF)
        ld a,(0xC020)
        inc a
        ld (0xC020),a
        pop af
        ei
        reti

        .org 0x66
        retn

start:  ld hl,regs
        ld b,regs_end-regs
        ld c,0xBF
        otir
        xor a                   ; no sprites: the end marker first
        out (0xBF),a
        ld a,0x7F
        out (0xBF),a
        ld a,0xD0
        out (0xBE),a
        xor a
        ld hl,0xC000
        ld b,0x40
1:      ld (hl),a
        inc hl
        djnz 1b

round:
        ; the frame flag; every status read ORed into RAM (IN, LD (nn),A)
1:      in a,(0xBF)
        ld c,a
        ld a,(0xC001)
        or c
        ld (0xC001),a
        bit 7,c
        jr z,1b

        ; the line counter reaching 0x60 (CP n / JR NZ)
2:      in a,(0x7E)
        cp 0x60
        jr nz,2b
        ld (0xC004),a

        ; the frame flag, the passes counted (never two alike)
        ld de,0
3:      in a,(0xBF)
        inc de
        rla
        jr nc,3b
        ld (0xC002),de

        ; the status ANDed with a RAM byte (JP Z), then the frame flag
        ; through (HL) into RAM, a byte that stays 0 while it waits
        ld hl,0xC010
        ld (hl),0x80
4:      in a,(0xBF)
        and (hl)
        jp z,4b
        inc hl
5:      in a,(0xBF)
        and 0x80
        ld (hl),a
        jr z,5b

        ; the mapper's last register written in the loop, the same bank
        ; each pass (EXX and BIT b,(HL) beside it)
        ld hl,0xC010
6:      in a,(0xBF)
        exx
        ld c,a
        ld a,0
        ld (0xFFFF),a
        ld a,c
        exx
        bit 7,(hl)
        and (hl)
        jr z,6b

        ; the line counter with the frame interrupt on (line 32, then
        ; line 208, after the frame's interrupt)
        ld a,0xE0
        out (0xBF),a
        ld a,0x81
        out (0xBF),a
        ei
7:      in a,(0x7E)
        cp 0x20
        jr nz,7b
8:      in a,(0x7E)
        cp 0xD0
        jp nz,8b
        di
        ld a,0xC0
        out (0xBF),a
        ld a,0x81
        out (0xBF),a

        ; the frame flag, a RAM byte counting the passes while the
        ; registers stay as they are (no pass may go unseen)
        ld hl,0xC006
9:      in a,(0xBF)
        ld b,a
        ld a,(hl)
        inc a
        ld (hl),a
        ld a,b
        and 0x80
        jr z,9b

        ld hl,0xC000
        inc (hl)
        jp round

regs:   .byte 0x04,0x80, 0xC0,0x81, 0xFF,0x82, 0xFF,0x85, 0xFF,0x86
        .byte 0x00,0x87, 0x00,0x88, 0x00,0x89, 0xFF,0x8A
regs_end:
