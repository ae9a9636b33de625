| Mode 5 port paths with the display off, each result stored from 0xFF0000
| on (A2): VRAM, 8-bit VRAM, VSRAM and CRAM reads; byte reads of the status
| port and a byte write to the control port; a VSRAM fill and a fill with
| an undefined code; DMA from the I/O and Z80 areas; register 0 changed
| while a line interrupt is pending; then the switch to Mode 4 and its
| data port.
        .include "programs/md_header.s"
        .macro dma_wait
1:      move.w (%a1),%d0
        btst #1,%d0
        bne.s 1b
        .endm
start:  md_start
        lea 0xC00000,%a0
        lea 0xFF0000,%a2
        clr.w 0xFF0100
        move.w #0x8004,(%a1)
        move.w #0x8114,(%a1)
        move.w #0x8F02,(%a1)
| four VRAM words at 0x1000, read back as words and one 8-bit read
        move.l #0x50000000,(%a1)
        move.w #0x1234,(%a0)
        move.w #0x5678,(%a0)
        move.w #0x9ABC,(%a0)
        move.w #0xDEF0,(%a0)
        move.l #0x10000000,(%a1)
        move.w (%a0),(%a2)+
        move.w (%a0),(%a2)+
        move.l #0x10010030,(%a1)
        move.w (%a0),(%a2)+
| VSRAM entries 0 and 1, read at offsets 2 and 0x50
        move.l #0x40000010,(%a1)
        move.w #0x07FF,(%a0)
        move.w #0xF123,(%a0)
        move.l #0x00020010,(%a1)
        move.w (%a0),(%a2)+
        move.l #0x00500010,(%a1)
        move.w (%a0),(%a2)+
| CRAM entry 5, read back
        move.l #0xC00A0000,(%a1)
        move.w #0x0EEE,(%a0)
        move.l #0x000A0020,(%a1)
        move.w (%a0),(%a2)+
| status port bytes (0xFF000C, 0xFF000D)
        move.b 0xC00004,(%a2)+
        move.b 0xC00005,(%a2)+
| register 15 = 0x8F by a byte write, two VRAM words at 0x2000
        move.b #0x8F,0xC00005
        move.l #0x60000000,(%a1)
        move.w #0xAAAA,(%a0)
        move.w #0xBBCC,(%a0)
        move.w #0x8F02,(%a1)
| VSRAM fill of 3 after the word at entry 2
        move.w #0x9303,(%a1)
        move.w #0x9400,(%a1)
        move.w #0x9780,(%a1)
        move.l #0x40040090,(%a1)
        move.w #0x0456,(%a0)
        dma_wait
| fill with the VRAM-read code at 0x3000: nothing is written
        move.w #0x9303,(%a1)
        move.w #0x9400,(%a1)
        move.w #0x9780,(%a1)
        move.l #0x30000080,(%a1)
        move.w #0x7777,(%a0)
        dma_wait
| DMA of 16 words from 0xA10000 (I/O registers) to VRAM 0x4000
        move.w #0x9310,(%a1)
        move.w #0x9400,(%a1)
        move.w #0x9500,(%a1)
        move.w #0x9680,(%a1)
        move.w #0x9750,(%a1)
        move.l #0x40000081,(%a1)
| 4 words from 0xA00000 to 0x5000 with the Z80 running and its bus held,
| then 4 to 0x5008 with the bus released
        move.w #0x100,0xA11200
        move.w #0x100,0xA11100
        move.w #0x9304,(%a1)
        move.w #0x9400,(%a1)
        move.w #0x9500,(%a1)
        move.w #0x9600,(%a1)
        move.w #0x9750,(%a1)
        move.l #0x50000081,(%a1)
        move.w #0,0xA11100
        move.w #0x9304,(%a1)
        move.w #0x9400,(%a1)
        move.w #0x9500,(%a1)
        move.w #0x9600,(%a1)
        move.w #0x9750,(%a1)
        move.l #0x50080081,(%a1)
| line interrupt on every line, disabled; wait for line 16 and two more
        move.w #0x8A00,(%a1)
2:      move.b 0xC00008,%d0
        cmpi.b #16,%d0
        bne.s 2b
        move.w #200,%d7
3:      dbra %d7,3b
| enabled and disabled again while pending: nothing is taken
        move.w #0x8014,(%a1)
        nop
        move.w #0x8004,(%a1)
        nop
        move.w #0x2300,%sr
        nop
        nop
        move.w #0x2700,%sr
        move.w 0xFF0100,(%a2)+
| enabled while pending: taken once when the mask drops
        move.w #0x8014,(%a1)
        nop
        move.w #0x2300,%sr
        nop
        nop
        move.w #0x2700,%sr
        move.w 0xFF0100,(%a2)+
| Mode 4 by a byte write (register 1 = 0x81): a word to VRAM, read back,
| and a colour
        move.b #0x81,0xC00004
        move.w #0x4123,(%a1)
        move.w #0xABCD,(%a0)
        move.w #0x0123,(%a1)
        move.w (%a0),(%a2)+
        move.w #0xC006,(%a1)
        move.w #0x0E3F,(%a0)
        move.w #0xFFFF,0xFF00FE
idle:   bra.s idle

hint_handler:
        addq.w #1,0xFF0100
        move.w #0x8004,0xC00004
        rte

vint_handler:
        rte
