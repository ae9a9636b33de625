| Stand-in for the Mega CD boot ROM: loads the sub-CPU program into
| PRG-RAM with the sub-CPU held, releases it, hands it a command word and
| waits for the answer; then each frame raises the sub-CPU's level 2, reads
| the pad and shows it in the backdrop colour and a PSG tone, waiting for
| vertical blank by polling the VDP status.

        .equ    VDP_DATA, 0xC00000
        .equ    VDP_CTRL, 0xC00004
        .equ    PSG_PORT, 0xC00011
        .equ    PAD_DATA, 0xA10003
        .equ    PAD_CTRL, 0xA10009
        .equ    GA_RESET, 0xA12001
        .equ    GA_IRQ2, 0xA12000
        .equ    PRG_WINDOW, 0x020000

        .text
        .org    0
        .long   0x00FFFE00
        .long   start
        .rept   62
        .long   idle_exception
        .endr

        .org    0x200
start:
        move.w  #0x2700, %sr
        move.b  #2, GA_RESET            | sub-CPU in reset, bus requested
        lea     sub_prog(%pc), %a0
        lea     PRG_WINDOW, %a1
        move.w  #(sub_end - sub_prog) / 2 - 1, %d1
1:      move.w  (%a0)+, (%a1)+
        dbra    %d1, 1b
        move.b  #1, GA_RESET            | released, no bus request
        move.w  #0x1234, 0xA12010       | command word 0
2:      cmpi.w  #0x1235, 0xA12020       | status word 0
        bne.s   2b

        lea     VDP_CTRL, %a1
        lea     VDP_DATA, %a0
        move.w  (%a1), %d0
        move.w  #0x8004, (%a1)
        move.w  #0x8144, (%a1)          | display on
        move.w  #0x8700, (%a1)          | backdrop: colour 0
        move.b  #0x40, PAD_CTRL         | TH as output
        lea     PSG_PORT, %a3
        move.b  #0x90, (%a3)            | channel 0 loud

frame:
3:      move.w  (%a1), %d0              | wait for the end of blanking
        btst    #3, %d0
        bne.s   3b
4:      move.w  (%a1), %d0              | then for the next blanking
        btst    #3, %d0
        beq.s   4b
        move.b  #1, GA_IRQ2             | sub-CPU level 2
        move.b  #0x40, PAD_DATA
        move.b  PAD_DATA, %d0
        not.b   %d0
        andi.w  #0x3F, %d0
        addq.w  #1, %d7
        move.l  #0xC0000000, (%a1)      | colour 0
        move.w  %d0, %d2
        lsl.w   #3, %d2
        eor.w   %d7, %d2
        move.w  %d2, (%a0)
        move.b  %d0, %d1                | tone from the pad bits
        andi.b  #0x0F, %d1
        ori.b   #0x80, %d1
        move.b  %d1, (%a3)
        move.b  %d0, %d1
        lsr.b   #2, %d1
        move.b  %d1, (%a3)
        bra.s   frame

idle_exception:
        rte

        .balign 2
sub_prog:
        .incbin "@CD_SUB_BIN@"
        .balign 2
sub_end:
