| On the SVP cartridge: a DMA of 8 words from ROM 0x1000 to VRAM 0x2000,
| whose first word the VDP drops.
        .equ SVP_CART, 1
        .include "programs/md_header.s"
start:  md_start
        move.w #0x8004,(%a1)
        move.w #0x8114,(%a1)
        move.w #0x8F02,(%a1)
        move.w #0x9308,(%a1)
        move.w #0x9400,(%a1)
        move.w #0x9500,(%a1)
        move.w #0x9608,(%a1)
        move.w #0x9700,(%a1)
        move.l #0x60000080,(%a1)
        move.w #0xFFFF,0xFF0000
hint_handler:
vint_handler:
idle:   bra.s idle
        .org 0x1000
        .word 0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888
