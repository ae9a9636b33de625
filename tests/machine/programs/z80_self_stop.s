; The Z80 writes the bus request or the reset register ($A11100, $A11200)
; through its bank window. 0x1F10: the register's window address (0x9100
; or 0x9200), 0x1F12: the value. 0x1F00 counts the starts from address 0,
; 0x1F01 the passes past the write.
        .org 0
start:
        di
        ld sp, 0x2000
        ld hl, 0x1F00
        inc (hl)
        ld hl, 0x6000
        ld a, 0x42              ; window at 0xA10000 (bank 0x142), low bit first
        ld b, 8
bank:   ld (hl), a
        rrca
        djnz bank
        ld (hl), 1
        ld hl, (0x1F10)
        ld a, (0x1F12)
        ld (hl), a              ; a request or a held reset stops the Z80 here
        ld hl, 0x1F01
        inc (hl)
idle:   jr idle
