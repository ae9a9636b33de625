; Z80 side of the machine test: reads the cartridge through the bank window,
; writes work RAM through it, and leaves its findings in its own RAM.
        .org 0
start:
        di
        ld sp, 0x2000
        ld hl, 0x6000
        ld b, 9
bank0:  ld (hl), 0              ; nine zeros: window at 0x000000
        djnz bank0
        ld a, (0x8100)          ; 68000 0x000100: 'S' of the header
        ld (0x1F00), a
        ld a, (0x8101)          ; 'E'
        ld (0x1F01), a
        ld b, 9
bankff: ld (hl), 1              ; nine ones: window at 0xFF8000
        djnz bankff
        ld a, 0x5A
        ld (0x8010), a          ; work RAM 0xFF8010
        ld a, (0x8010)          ; work RAM reads 0xFF through the window
        ld (0x1F02), a
        ld a, (0x4000)          ; FM status read (must not hang)
        ld a, 0xA5
        ld (0x1F03), a
idle:   jr idle
