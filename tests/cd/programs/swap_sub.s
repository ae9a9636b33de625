| Sub-CPU program of the disc-swap tests, in PRG-RAM. Over and over it asks
| the drive for its status and, unless the tray is open, reads the data
| sector at 00:02:16 (block 16) through the drive's and the data
| controller's registers and takes its first byte, the disc's mark. It
| records what it sees each time that changes: the mark, or $FF for an
| open tray. Records: count at $1000 (word), the records from $1002, the
| last status byte at $1020; the count and the records also go to backup
| RAM bytes 0 and 1 on, so that they reach its file.
        .equ    CDC_MODE, 0xFF8004
        .equ    CDC_ADDR, 0xFF8005
        .equ    CDC_DATA, 0xFF8007
        .equ    DMA_ADDR, 0xFF800A
        .equ    RES, 0x1000
        .equ    BRAM, 0xFE0001
        .equ    SECTOR, 0x8000

        .include "cd_start.inc"
        sub_start , , level5
start:
        move.b  #0x04, 0xFF8037         | host clock on
        move.b  #0x20, 0xFF8033         | level 5
        clr.w   RES
        moveq   #0, %d4                 | last record: none
        move.w  #0x2000, %sr

loop:   move.w  #0x0000, 0xFF8042       | status
        move.w  #0x0000, 0xFF8044
        move.w  #0x0000, 0xFF8046
        move.w  #0x0000, 0xFF8048
        move.w  #0x000F, 0xFF804A
        move.b  0xFF8038, %d0
        move.b  %d0, RES+0x20
        cmpi.b  #5, %d0                 | tray open
        bne.s   read
        moveq   #-1, %d0
        bsr     record
        bra.s   loop

read:   decoder_on
        move.b  #0x01, CDC_ADDR
        move.b  #0x22, CDC_DATA         | IFCTRL: decoder interrupt, data out
        clr.b   RES+0x30
        move.w  #0x0300, 0xFF8042       | read from 00:02:16
        move.w  #0x0000, 0xFF8044
        move.w  #0x0002, 0xFF8046
        move.w  #0x0106, 0xFF8048
        move.w  #0x0003, 0xFF804A
        move.l  #100000, %d3            | some 18 frames for the block
1:      tst.b   RES+0x30
        bne.s   2f
        subq.l  #1, %d3
        bne.s   1b
        bra     loop                    | none came (the tray opened)

2:      move.b  #0x04, CDC_ADDR         | HEAD0-3, then PT
        move.b  CDC_DATA, %d0
        move.b  CDC_DATA, %d0
        move.b  CDC_DATA, %d0
        move.b  CDC_DATA, %d0
        move.b  CDC_DATA, %d2           | PT low
        move.b  CDC_DATA, %d0           | PT high
        lsl.w   #8, %d0
        move.b  %d2, %d0
        addq.w  #4, %d0                 | the data behind the header
        move.b  #5, CDC_MODE            | to PRG-RAM
        move.w  #SECTOR / 8, DMA_ADDR
        move.b  #0x02, CDC_ADDR         | DBC: 16 bytes, DAC, DTTRG
        move.b  #15, CDC_DATA
        move.b  #0, CDC_DATA
        move.b  %d0, CDC_DATA
        lsr.w   #8, %d0
        move.b  %d0, CDC_DATA
        move.b  #0, CDC_DATA
        move.l  #100000, %d3
3:      btst    #7, CDC_MODE            | end of transfer
        bne.s   4f
        subq.l  #1, %d3
        bne.s   3b
        bra     loop
4:      move.b  SECTOR, %d0
        bsr.s   record
        bra     loop

| Appends d0 when it differs from the last record (at most 16).
record: cmp.b   %d4, %d0
        beq.s   9f
        move.b  %d0, %d4
        move.w  RES, %d1
        cmpi.w  #16, %d1
        bhs.s   9f
        lea     RES+2, %a0
        move.b  %d0, 0(%a0,%d1.w)
        addq.w  #1, %d1
        move.w  %d1, RES
        move.b  %d1, BRAM
        add.w   %d1, %d1
        lea     BRAM, %a0
        move.b  %d0, 0(%a0,%d1.w)
9:      rts

| A decoded block: STAT3 read as the acknowledge, then the decoder off so
| that the block stays where it is.
level5: move.b  #0x0F, CDC_ADDR
        move.b  CDC_DATA, RES+0x31
        move.b  #0x0A, CDC_ADDR
        move.b  #0x00, CDC_DATA
        st      RES+0x30
        rte
