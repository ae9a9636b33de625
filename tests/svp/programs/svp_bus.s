| Mega Drive program for an SVP cartridge: the 68000 leaves a word in the
| DRAM, waits for the SSP1601 to answer through its PM4 register, reads the
| DRAM back through the two cell views, writes a byte, then wakes the
| processor from its mailbox wait at DRAM 0x30FE06. Results go to work RAM.
|
| The SSP1601 program from ROM byte 0x800 (its word 0x400) is data words:
| no assembler for that processor exists here. Its encoding: ldi d, imm is
| 0x0800 | d << 4 followed by imm; ld d, s is d << 4 | s; bra is
| 0x4C00 | cond, followed by the target word address.

        .equ    SEEN_MARK, 0xFF0000     | DRAM word the SSP wrote first
        .equ    CELL1, 0xFF0002         | word read through view 1
        .equ    CELL2, 0xFF0004         | word read through view 2
        .equ    CELL_BYTES, 0xFF0006    | byte reads through views 1 and 2
        .equ    BYTE_WRITE, 0xFF0008    | DRAM word after a byte write
        .equ    ANSWER, 0xFF000A        | what the SSP copied from the mailbox
        .equ    DONE, 0xFF000C          | 0xC0DE at the end
        .include "md_start.inc"

        .text
        .org    0
        .long   0x00FFFE00
        .long   start
        .rept   62
        .long   idle
        .endr

        .org    0x100
        .ascii  "SEGA MEGA DRIVE "
        .ascii  "(C)VANTREL 2026 "
        .ascii  "SVP BUS TEST                                    "
        .ascii  "Virtua Racing bus test                          "
        .ascii  "GM 00000003-00"
        .word   0
        .ascii  "J               "
        .long   0x00000000, 0x00007FFF
        .long   0x00FF0000, 0x00FFFFFF
        .ascii  "            "
        .ascii  "            "
        .ascii  "                                        "
        .ascii  "JUE             "

        .org    0x200
start:
        md_unlock
        move.w  #0x1234, 0x300100       | DRAM word 0x80
        move.l  #100000, %d0
2:      cmpi.w  #0x5678, 0x300102
        beq.s   3f
        subq.l  #1, %d0
        bne.s   2b
3:      move.w  0x300102, SEEN_MARK

        move.w  0x390004, CELL1         | view 1: DRAM byte 0x100
        move.w  0x3A0004, CELL2         | view 2: DRAM byte 0x100
        move.b  0x390005, CELL_BYTES
        move.b  0x3A0004, CELL_BYTES + 1

        move.w  #0x1111, 0x300110
        move.b  #0x9A, 0x300111
        move.w  0x300110, BYTE_WRITE

        move.w  #0x00AA, 0x30FE06       | mailbox: wakes the SSP
        move.l  #100000, %d0
4:      cmpi.w  #0x00AA, 0x300102
        beq.s   5f
        subq.l  #1, %d0
        bne.s   4b
5:      move.w  0x300102, ANSWER
        move.w  #0xC0DE, DONE
idle:   bra.s   idle

| SSP1601 program.
        .org    0x800
        .word   0x08E0, 0x0081          | ldi PMC, 0x0081     write address: DRAM word 0x81
        .word   0x08E0, 0x0018          | ldi PMC, 0x0018     mode: DRAM, no increment
        .word   0x00C0                  | ld PM4, -           program PM4's write side
        .word   0x08E0, 0x7F03          | ldi PMC, 0x7F03     read address: the mailbox
        .word   0x08E0, 0x0018          | ldi PMC, 0x0018
        .word   0x000C                  | ld -, PM4           program PM4's read side
        .word   0x08C0, 0x5678          | ldi PM4, 0x5678     first answer
        .word   0x4C00, 0x2789          | bra 0x2789

        .org    0x2789 * 2
wait:   .word   0x003C                  | ld A, PM4           mailbox poll (waits while 0)
        .word   0xA800, 0xFFFF          | and A, 0xFFFF
        .word   0x4D50, 0x2789          | bra Z=1, 0x2789
        .word   0x00C3                  | ld PM4, A           copy the mailbox
        .word   0x4C00, 0x278F          | bra 0x278F

        .org    0x7FFE
        .word   0
