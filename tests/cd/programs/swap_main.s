| Mega CD boot ROM stand-in for the disc-swap tests: loads the sub-CPU
| program into PRG-RAM, lets it run and idles.
        .include "cd_start.inc"
        .text
        rom_start "CD SWAP TEST", BR
start:
        move.w  #0x2700, %sr
        move.b  #2, 0xA12001            | sub-CPU in reset, bus requested
        sub_copy 0x020000
        move.b  #1, 0xA12001            | sub-CPU running
idle:   bra.s   idle

idle_exception:
        rte

        rom_end "@SUB_BIN@"
