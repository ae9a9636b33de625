| A cartridge that comes with CD audio tracks: it boots from $000000 with
| the CD hardware from $400000, loads its sub-CPU program through the
| PRG-RAM window at $420000 and lets it play track 1.
        .equ    RES, 0xFF0000

        .text
        .org    0
        .long   0x00FFFE00
        .long   start
        .rept   62
        .long   idle_exception
        .endr

        .org    0x100
        .ascii  "SEGA MEGA DRIVE "
        .ascii  "(C)VANTREL 2026 "
        .ascii  "AUDIO CART TEST                                 "
        .ascii  "AUDIO CART TEST                                 "
        .ascii  "GM 00000000-00"
        .word   0
        .ascii  "J               "
        .long   0x00000000, 0x0001FFFF
        .long   0x00FF0000, 0x00FFFFFF
        .ascii  "            "
        .ascii  "            "
        .ascii  "                                        "
        .ascii  "JUE             "

        .org    0x200
start:
        move.w  #0x2700, %sr
        move.l  0x400000, RES           | first long of the boot ROM
        move.b  #2, 0xA12001            | sub-CPU in reset, bus requested
        lea     sub_prog(%pc), %a2
        lea     0x420000, %a3
        move.w  #(sub_prog_end - sub_prog) / 2 - 1, %d1
1:      move.w  (%a2)+, (%a3)+
        dbra    %d1, 1b
        move.b  #1, 0xA12001            | sub-CPU running
2:      cmpi.b  #1, 0xA1202F
        bne.s   2b
        move.w  0xA12020, RES+4         | its answer
        move.w  0xA12022, RES+6
idle:   bra.s   idle

idle_exception:
        rte

        .balign 2
sub_prog:
        .incbin "@SUB_BIN@"
sub_prog_end:
        .balign 2
        .org    0x1FFFE
        .word   0
