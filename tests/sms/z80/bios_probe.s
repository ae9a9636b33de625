; A stand-in BIOS: leaves a mark in RAM, then enables the cartridge slot
; through the memory-control port and starts it. 8 KB for the Master
; System; 1 KB for the Game Gear when GG_BIOS is defined.
        .include "z80/common.inc"

        .org    0x0000
        di
        ld      sp, 0xDFF0
        ld      hl, 0xB105
        ld      (0xC1A0), hl
        ld      hl, handover
        ld      de, 0xD000
        ld      bc, handover_end - handover
        ldir
        jp      0xD000

; Runs from RAM: the BIOS disappears from the map once the port is written.
handover:
        ld      a, 0xA8                 ; cartridge on, BIOS off
        out     (MEM_CTRL), a
        jp      0x0000
handover_end:

        .ifdef  GG_BIOS
        .org    0x03FF
        .else
        .org    0x1FFF
        .endif
        .byte   0xFF
