; Z80 side of the poll test: reads the cartridge through the bank window
; without end (each read makes the 68000 wait) and counts its passes at
; 0x1F00.
        .org 0
start:
        di
        ld sp, 0x2000
        ld hl, 0x6000
        ld b, 9
bank0:  ld (hl), 0              ; nine zeros: window at 0x000000
        djnz bank0
loop:   ld a, (0x8100)
        ld hl, (0x1F00)
        inc hl
        ld (0x1F00), hl
        jr loop
