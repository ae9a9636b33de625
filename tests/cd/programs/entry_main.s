| Mega CD boot ROM stand-in for the entry-point tests. It loads the sub-CPU
| program, touches the RAM cartridge, then follows the sub-CPU through its
| stages by polling the status byte $A1202F: the first poll must put it to
| sleep until the sub-CPU writes the byte; at stage 2 it reads a data block
| through the host data port $A12008. Once done, every frame interrupt
| records the stopwatch at $A1200C beside the sub-CPU's own reading.
        .equ    VDP_CTRL, 0xC00004
        .equ    RES, 0xFF0000           | results, see the test
        .equ    SUB_STAGE, 0xA1202F

        .include "cd_start.inc"
        .text
        rom_start "CD ENTRY TEST", BR, vint
start:
        move.w  #0x2700, %sr
        lea     RES, %a0
        move.w  #0x3F, %d1
0:      clr.l   (%a0)+
        dbra    %d1, 0b
        move.b  #2, 0xA12001            | sub-CPU in reset, bus requested
        sub_copy 0x020000
        move.b  0x400001, RES+0x00      | RAM cartridge ID
        move.b  0x600001, %d0           | first byte of its data
        addq.b  #1, %d0
        move.b  %d0, 0x600001
        move.b  0x600001, RES+0x01
        lea     VDP_CTRL, %a1
        move.w  (%a1), %d0
        lea     vdp_regs(%pc), %a2
        moveq   #(vdp_regs_end - vdp_regs) / 2 - 1, %d1
2:      move.w  (%a2)+, (%a1)
        dbra    %d1, 2b
        move.b  #1, 0xA12001            | sub-CPU running

        moveq   #0, %d7                 | stage 1: a byte poll that sleeps
3:      addq.l  #1, %d7                 | (no interrupt to wake it)
        cmpi.b  #1, SUB_STAGE
        bne.s   3b
        move.l  %d7, RES+0x04
        bsr     delay                   | the sub-CPU polls $FF800E by now
        move.b  #1, 0xA1200E
        moveq   #0, %d7
6:      addq.l  #1, %d7                 | $A12021: sub-CPU status byte
        cmpi.b  #2, 0xA12021
        bne.s   6b
        move.l  %d7, RES+0x24
        bsr     delay
        move.b  #3, 0xA12010            | its poll of $FF8010
        bsr     delay
        move.b  #2, 0xA12003            | Word-RAM to the sub-CPU: its poll
        moveq   #0, %d7                 | of the memory mode
7:      addq.l  #1, %d7                 | $A1200F: sub-CPU flags
        cmpi.b  #4, 0xA1200F
        bne.s   7b
        move.l  %d7, RES+0x28
        moveq   #0, %d7
8:      addq.l  #1, %d7                 | $A12003: Word-RAM returned
        btst    #0, 0xA12003
        beq.s   8b
        move.l  %d7, RES+0x2C
        move.l  0x200000, RES+0x30      | the sector's first bytes there
        move.l  0x200004, RES+0x34
        move.w  #0x2000, %sr

4:      cmpi.b  #2, SUB_STAGE           | stage 2: host data port
        bne.s   4b
        move.b  0xA12004, RES+0x1A
        lea     RES+0x08, %a0
        moveq   #8, %d1
5:      move.w  0xA12008, (%a0)+
        dbra    %d1, 5b
        move.b  0xA12004, RES+0x1B
        move.w  #1, RES+0x20            | done: the frame interrupt records
idle:   bra.s   idle

delay:  move.w  #3000, %d1
1:      dbra    %d1, 1b
        rts

vint:
        movem.l %d0/%a0, -(%sp)
        tst.w   RES+0x20
        beq.s   1f
        move.w  RES+0x22, %d0           | records so far
        cmpi.w  #16, %d0
        bhs.s   1f
        addq.w  #1, RES+0x22
        lsl.w   #2, %d0
        lea     RES+0x40, %a0
        move.w  0xA1200C, 0(%a0,%d0.w)  | stopwatch, main side
        move.w  0xA12022, 2(%a0,%d0.w)  | sub side, read after the last one
1:      move.b  #1, 0xA12000            | sub-CPU level 2
        movem.l (%sp)+, %d0/%a0
        rte

idle_exception:
        rte

vdp_regs:
        .word   0x8004
        .word   0x8164                  | display, frame interrupt, mode 5
        .word   0x8F02
vdp_regs_end:

        rom_end "@SUB_BIN@"
