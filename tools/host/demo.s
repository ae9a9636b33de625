| Demo cartridge: diagonal colour stripes on plane A that scroll sideways,
| and a 440 Hz tone on the PSG.

        .equ    VDP_DATA, 0xC00000
        .equ    VDP_CTRL, 0xC00004
        .equ    PSG_PORT, 0xC00011
        .equ    IO_VERSION, 0xA10001
        .equ    TMSS_REG, 0xA14000

        .text
        .org    0
vectors:
        .long   0x00FFFE00              | initial stack pointer
        .long   start                   | reset
        .rept   62
        .long   idle_exception
        .endr

        .org    0x100
        .ascii  "SEGA MEGA DRIVE "
        .ascii  "(C)VANTREL 2026 "
        .ascii  "VANTREL DEMO                                    "
        .ascii  "VANTREL DEMO                                    "
        .ascii  "GM 00000001-00"
        .word   0
        .ascii  "J               "
        .long   0x00000000, 0x00001FFF  | ROM range
        .long   0x00FF0000, 0x00FFFFFF  | RAM range
        .ascii  "            "          | no save memory
        .ascii  "            "
        .ascii  "                                        "
        .ascii  "JUE             "

        .org    0x200
start:
        move.w  #0x2700, %sr
        | unlock the VDP on consoles with the TMSS
        move.b  IO_VERSION, %d0
        andi.b  #0x0F, %d0
        beq.s   1f
        move.l  #0x53454741, TMSS_REG   | "SEGA"
1:
        lea     VDP_CTRL, %a1
        lea     VDP_DATA, %a0
        move.w  (%a1), %d0              | clear a pending command word

        lea     vdp_regs(%pc), %a2
        moveq   #vdp_regs_end - vdp_regs - 1, %d1
        lsr.w   #1, %d1
2:      move.w  (%a2)+, (%a1)
        dbra    %d1, 2b

        | palette 0: black, then 15 colours
        move.l  #0xC0000000, (%a1)
        lea     palette(%pc), %a2
        moveq   #15, %d1
3:      move.w  (%a2)+, (%a0)
        dbra    %d1, 3b

        | tiles 0-15: solid colour n (tile 0 transparent: the black backdrop)
        move.l  #0x40000000, (%a1)      | VRAM 0x0000
        moveq   #0, %d2
4:      move.l  %d2, %d0
        lsl.l   #4, %d0
        or.l    %d2, %d0
        move.l  %d0, %d3
        lsl.l   #8, %d3
        or.l    %d3, %d0
        move.l  %d0, %d3
        swap    %d3
        clr.w   %d3
        or.l    %d3, %d0                | 0xnnnnnnnn
        moveq   #7, %d1
5:      move.l  %d0, (%a0)
        dbra    %d1, 5b
        addq.w  #1, %d2
        cmpi.w  #16, %d2
        bne.s   4b

        | plane A at 0xC000, 64 x 28 cells: tile ((x + y) / 2) mod 16, so
        | the 64-cell plane repeats seamlessly as it scrolls
        move.l  #0x40000003, (%a1)      | VRAM 0xC000
        moveq   #0, %d4                 | y
6:      moveq   #0, %d5                 | x
7:      move.w  %d4, %d0
        add.w   %d5, %d0
        lsr.w   #1, %d0
        andi.w  #15, %d0
        move.w  %d0, (%a0)
        addq.w  #1, %d5
        cmpi.w  #64, %d5
        bne.s   7b
        addq.w  #1, %d4
        cmpi.w  #28, %d4
        bne.s   6b

        | PSG channel 0: 440 Hz, loud
        lea     PSG_PORT, %a3
        move.b  #0x8E, (%a3)
        move.b  #0x0F, (%a3)
        move.b  #0x90, (%a3)

        | scroll plane A by one pixel each frame
        moveq   #0, %d6
frame:
8:      move.w  (%a1), %d0              | wait for the end of blanking
        btst    #3, %d0
        bne.s   8b
9:      move.w  (%a1), %d0              | then for the next blanking
        btst    #3, %d0
        beq.s   9b
        addq.w  #1, %d6
        move.l  #0x7C000003, (%a1)      | VRAM 0xFC00: horizontal scroll
        move.w  %d6, (%a0)
        bra.s   frame

idle_exception:
        rte

vdp_regs:
        .word   0x8004, 0x8144, 0x8230, 0x8334, 0x8407, 0x855C, 0x8700, 0x8A00
        .word   0x8B00, 0x8C81, 0x8D3F, 0x8F02, 0x9001, 0x9100, 0x9200
vdp_regs_end:

palette:
        .word   0x0000, 0x000E, 0x004E, 0x008E, 0x00EE, 0x00E8, 0x00E0, 0x04E0
        .word   0x08E0, 0x0EE0, 0x0E80, 0x0E40, 0x0E00, 0x0E08, 0x0E0E, 0x0EEE

        .org    0x2000
