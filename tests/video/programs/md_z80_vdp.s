| Two VRAM words at 0x0100 (0x1234, 0x5678) with the display off, then the
| Z80 program z80_vdp.s loaded into Z80 RAM (bus held, reset released) and
| started from reset.
        .include "programs/md_header.s"
start:  md_start
        lea 0xC00000,%a0
        move.w #0x8004,(%a1)
        move.w #0x8114,(%a1)
        move.w #0x8F02,(%a1)
        move.l #0x41000000,(%a1)
        move.w #0x1234,(%a0)
        move.w #0x5678,(%a0)
        move.w #0x100,0xA11100
        move.w #0x100,0xA11200
        lea z80_code,%a3
        lea 0xA00000,%a4
        move.w #z80_end-z80_code-1,%d7
1:      move.b (%a3)+,(%a4)+
        dbra %d7,1b
        move.w #0,0xA11200
        move.w #0,0xA11100
        move.w #0x100,0xA11200
hint_handler:
vint_handler:
idle:   bra.s idle
        .align 2
z80_code:
        .incbin "z80_vdp.bin"
z80_end:
        .align 2
