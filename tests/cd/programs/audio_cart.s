| A cartridge that comes with CD audio tracks: it boots from $000000 with
| the CD hardware from $400000, loads its sub-CPU program through the
| PRG-RAM window at $420000 and lets it play track 1.
        .equ    RES, 0xFF0000

        .include "cd_start.inc"
        .text
        rom_start "AUDIO CART TEST", GM
start:
        move.w  #0x2700, %sr
        move.l  0x400000, RES           | first long of the boot ROM
        move.b  #2, 0xA12001            | sub-CPU in reset, bus requested
        sub_copy 0x420000
        move.b  #1, 0xA12001            | sub-CPU running
2:      cmpi.b  #1, 0xA1202F
        bne.s   2b
        move.w  0xA12020, RES+4         | its answer
        move.w  0xA12022, RES+6
idle:   bra.s   idle

idle_exception:
        rte

        rom_end "@SUB_BIN@"
