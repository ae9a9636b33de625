| Sub-CPU side of the entry-point tests, in PRG-RAM. It counts a byte of
| backup RAM up, wakes the main CPU's poll, then reads the data sector at
| 00:02:16 as a program does: a read command through the drive's command
| registers, the decoder set up through the data controller's registers,
| and the block moved by DMA into PRG-RAM at $8000, by DMA into Word-RAM
| at its start, and last offered to the main CPU's host data port.
| Results go to PRG-RAM from $1000 (see the test).
        .equ    CDC_MODE, 0xFF8004
        .equ    CDC_ADDR, 0xFF8005
        .equ    CDC_DATA, 0xFF8007
        .equ    DMA_ADDR, 0xFF800A
        .equ    STAGE, 0xFF802F
        .equ    RES, 0x1000

        .include "cd_start.inc"
        sub_start level2, , level5
start:
        move.w  #0, 0xFF800C            | stopwatch from 0
        addq.b  #1, 0xFE0001            | first byte of backup RAM
        move.b  0xFE0001, RES+0x06
        move.b  #0x04, 0xFF8033         | level 2
        clr.b   RES+0x30
        move.w  #0x2000, %sr
        move.w  #20000, %d1
0:      dbra    %d1, 0b
        move.b  #1, STAGE               | wakes the main CPU's poll
        moveq   #0, %d7                 | byte polls that sleep in turn:
6:      addq.l  #1, %d7                 | $FF800E, main CPU flags
        cmpi.b  #1, 0xFF800E
        bne.s   6b
        move.w  %d7, RES+0x20
        bsr     delay
        move.b  #2, 0xFF8021            | the main CPU's poll of $A12021
        moveq   #0, %d7
7:      addq.l  #1, %d7                 | $FF8010, main CPU command byte
        cmpi.b  #3, 0xFF8010
        bne.s   7b
        move.w  %d7, RES+0x22
        moveq   #0, %d7
8:      addq.l  #1, %d7                 | $FF8003: Word-RAM given
        btst    #1, 0xFF8003
        beq.s   8b
        move.w  %d7, RES+0x24
        bsr     delay
        move.b  #4, 0xFF800F            | the main CPU's poll of $A1200F

        move.b  #0x04, 0xFF8037         | host clock on
        decoder_on
        move.b  #0x24, 0xFF8033         | levels 2 and 5
        move.b  #0x01, CDC_ADDR
        move.b  #0x22, CDC_DATA         | IFCTRL: decoder interrupt, data out
        move.w  #0x0300, 0xFF8042       | read from 00:02:16
        move.w  #0x0000, 0xFF8044
        move.w  #0x0002, 0xFF8046
        move.w  #0x0106, 0xFF8048
        move.w  #0x0003, 0xFF804A       | checksum; the write sends it
        lea     0xFF8038, %a0
        lea     RES+0x08, %a1
        moveq   #9, %d1
1:      move.b  (%a0)+, (%a1)+          | the drive's answer
        dbra    %d1, 1b

2:      tst.b   RES+0x30                | the decoder interrupt came
        beq.s   2b
        move.b  #0x0A, CDC_ADDR         | WA
        move.b  CDC_DATA, RES+0x15
        move.b  CDC_DATA, RES+0x14
        move.b  #0x04, CDC_ADDR         | HEAD0-3, then PT
        lea     RES, %a1
        moveq   #3, %d1
3:      move.b  CDC_DATA, (%a1)+
        dbra    %d1, 3b
        move.b  CDC_DATA, %d2           | PT low
        move.b  CDC_DATA, %d0           | PT high
        lsl.w   #8, %d0
        move.b  %d2, %d0
        move.w  %d0, RES+0x04
        addq.w  #4, %d0                 | the data behind the header
        move.w  %d0, %d6

        move.b  #5, CDC_MODE            | to PRG-RAM at $8000
        move.w  #0x8000 / 8, DMA_ADDR
        move.w  #0x07FF, %d5
        bsr.s   transfer
4:      btst    #7, CDC_MODE            | end of transfer
        beq.s   4b

        move.b  #7, CDC_MODE            | to Word-RAM at its start
        move.w  #0, DMA_ADDR
        bsr.s   transfer
5:      btst    #7, CDC_MODE
        beq.s   5b
        move.b  #1, 0xFF8003            | Word-RAM back to the main CPU

        move.b  #2, CDC_MODE            | to the main CPU, 16 bytes
        move.w  #15, %d5
        bsr.s   transfer
        move.b  #2, STAGE
idle:   bra.s   idle

| DBC = d5, DAC = d6, then the transfer trigger.
transfer:
        move.b  #0x02, CDC_ADDR
        move.b  %d5, CDC_DATA
        move.w  %d5, %d0
        lsr.w   #8, %d0
        move.b  %d0, CDC_DATA
        move.b  %d6, CDC_DATA
        move.w  %d6, %d0
        lsr.w   #8, %d0
        move.b  %d0, CDC_DATA
        move.b  #0, CDC_DATA            | DTTRG
        rts

delay:  move.w  #3000, %d1
1:      dbra    %d1, 1b
        rts

level2: move.w  0xFF800C, 0xFF8022      | stopwatch, sub side
        rte

| A decoded block: STAT3 (read as the acknowledge) and STAT0, then the
| decoder off so that the block stays where it is.
level5: move.b  #0x0F, CDC_ADDR
        move.b  CDC_DATA, RES+0x13
        move.b  #0x0C, CDC_ADDR
        move.b  CDC_DATA, RES+0x12
        move.b  #0x0A, CDC_ADDR
        move.b  #0x00, CDC_DATA
        st      RES+0x30
        rte
