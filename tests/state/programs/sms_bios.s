; Master System boot ROM stand-in (8 KB): enables the cartridge slot from
; RAM and starts the cartridge at 0.
        .org    0
        di
        ld      sp, 0xDFF0
        ld      hl, handover
        ld      de, 0xC800
        ld      bc, handover_end - handover
        ldir
        jp      0xC800
handover:
        ld      a, 0xA8                 ; cartridge on, boot ROM off
        out     (0x3E), a
        jp      0
handover_end:
        .org    0x1FFF
        .byte   0
