; Reads through the bank window in every form the run loop reads memory:
; the cartridge (plain memory) at bank 0, then the video chip's window
; (a handler answers). The bytes go to 0x1F00 onwards; then HALT.
        .org 0
start:
        di
        ld sp, 0x2000
        ld hl, 0x6000
        ld b, 9
bank0:  ld (hl), 0              ; bank 0: the cartridge from 0
        djnz bank0
        ld a, (0x8123)
        ld (0x1F00), a
        ld hl, 0x8456
        ld a, (hl)
        ld (0x1F01), a
        ld de, 0xFFFF
        ld a, (de)
        ld (0x1F02), a
        ld bc, 0x9000
        ld a, (bc)
        ld (0x1F03), a
        ld hl, 0x8010
        ld a, 1
        add a, (hl)
        ld (0x1F04), a
        ld ix, 0x8700
        ld a, (ix+5)
        ld (0x1F05), a
        ld hl, (0x8200)
        ld (0x1F06), hl
        ld hl, 0x6000           ; bank 0x180: the video chip at 0xC00000
        ld b, 7
bank1:  ld (hl), 0
        djnz bank1
        ld (hl), 1
        ld (hl), 1
        ld a, (0x8018)
        ld (0x1F08), a
        ld hl, 0x8019
        ld a, (hl)
        ld (0x1F09), a
        halt
