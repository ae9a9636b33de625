| Vectors and cartridge header of the Mega Drive test programs. The level 4
| and level 6 autovectors go to hint_handler and vint_handler. With SVP_CART
| defined the overseas title is the one that comes with the SVP chip.
| Start-up common to the programs: interrupts off, the TMSS unlock on
| consoles that have it, A1 = VDP control port.
        .include "md_start.inc"
        .macro md_start
        md_unlock
        lea 0xC00004,%a1
        .endm

        .text
        .org 0
        .long 0x00FFFE00, start
        .rept 26
        .long idle
        .endr
        .long hint_handler, idle, vint_handler
        .rept 33
        .long idle
        .endr
        .org 0x100
        .ascii "SEGA MEGA DRIVE "
        .ascii "(C)TEST 2026.DEC"
        .ascii "VDP PICTURE TEST                                "
        .ifdef SVP_CART
        .ascii "Virtua Racing (SVP bus test)                    "
        .else
        .ascii "VDP PICTURE TEST                                "
        .endif
        .ascii "GM 00000000-00"
        .word 0
        .ascii "J               "
        .long 0, 0x001FFF, 0xFF0000, 0xFFFFFF
        .org 0x1F0
        .ascii "JUE             "
        .org 0x200
