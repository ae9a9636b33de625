| Put at a cartridge's entry point by the soft-patch test: writes "VANT"
| into work RAM at 0xFF0100 and waits there.
        .text
        .org    0
        move.w  #0x2700, %sr
        move.l  #0x56414E54, 0xFF0100
wait:   bra.s   wait
