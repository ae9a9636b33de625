| "SEGA SSF" cartridge of 1 MB on the extended SSF mapper, set up as flash
| cartridge programs do: the control word at $A130F0 (writes on, then the
| LED), pages 1-7 in the other windows, then page 31 (the 512 KB battery
| RAM) in the last window, 0x380000-0x3FFFFF. The program counts its runs in
| battery byte 0 and leaves marks in three of its 64 KB banks. Results in
| work RAM from 0xFF0000:
|   +0 run count found          +1 count + 1 read back
|   +2 'S' read back at battery 0x10000   +3 'E' at battery 0x7FFFF
|   +4 battery byte 2 before and +5 after a write with writes off
|   +6 the word at 0x100000 with page 1 there ("P1"), +8 after writing 0
|   +10 battery word 0x20000 read back (0x1234)
|   +12 battery byte 0 through a second window   +13 'W' written after
|       writes are on again
|   +0xFC 'DONE'
        .equ RESULTS, 0xFF0000
        .equ CTRL, 0xA130F0
        .equ BATTERY, 0x380000

        .include "programs/vectors.inc"

        .include "programs/header.inc"
        cart_header "SSF TEST", "SEGA SSF        "
        .org 0x1F0
        .ascii "JUE"
        .org 0x200

start:
        move.w  #0x2700, %sr
        lea     RESULTS, %a0
        move.w  #0x8000, CTRL           | writes on, page 0 stays under the program
        move.w  #0xA000, CTRL           | and the LED
        move.w  #1, 0xA130F2
        move.w  #2, 0xA130F4
        move.w  #3, 0xA130F6
        move.w  #4, 0xA130F8
        move.w  #5, 0xA130FA
        move.w  #6, 0xA130FC
        move.w  #7, 0xA130FE
        move.w  #31, 0xA130FE

        lea     BATTERY, %a1
        move.b  (%a1), %d0
        move.b  %d0, 0(%a0)
        addq.b  #1, %d0
        move.b  %d0, (%a1)
        move.b  (%a1), 1(%a0)
        move.b  #'S', BATTERY + 0x10000
        move.b  BATTERY + 0x10000, 2(%a0)
        move.b  #'E', BATTERY + 0x7FFFF
        move.b  BATTERY + 0x7FFFF, 3(%a0)
        move.w  #0x1234, BATTERY + 0x20000
        move.w  BATTERY + 0x20000, 10(%a0)

        | writes off: the battery RAM only reads
        move.w  #0x2000, CTRL
        move.b  2(%a1), 4(%a0)
        move.b  #0x77, 2(%a1)
        move.b  2(%a1), 5(%a0)
        move.w  #0xA000, CTRL

        | a ROM page stays read-only with writes on
        move.w  #1, 0xA130F4
        move.w  0x100000, 6(%a0)
        move.w  #0, 0x100000
        move.w  0x100000, 8(%a0)
        move.w  #2, 0xA130F4

        | the same battery RAM through window 6
        move.w  #31, 0xA130FC
        move.b  0x300000, 12(%a0)
        move.w  #6, 0xA130FC
        move.b  #'W', 3(%a1)
        move.b  3(%a1), 13(%a0)

        move.l  #0x444F4E45, 0xFC(%a0)  | "DONE"
idle:
        bra.s   idle

trap:
        bra.s   trap

        .org 0x80000
        .ascii "P1"
        .org 0xFFFFE
        .word 0
