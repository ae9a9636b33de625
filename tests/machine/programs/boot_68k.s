| A boot ROM: unlocks the video chip, then hands bank 0 to the cartridge
| from a stub in work RAM and starts the cartridge through its vectors.
        .org 0
        .long 0x00FFFE00
        .long boot

        .org 0x100
boot:
        move.w  #0x2700, %sr
        move.l  #0x53454741, 0xA14000   | "SEGA"
        lea     stub(%pc), %a0
        lea     0xFFF000, %a1
        move.w  #(stub_end - stub) / 2 - 1, %d0
copy:   move.w  (%a0)+, (%a1)+
        dbra    %d0, copy
        jmp     0xFFF000

stub:
        move.b  #1, 0xA14101            | cartridge at bank 0
        move.l  0x000000, %sp
        movea.l 0x000004, %a0
        jmp     (%a0)
stub_end:
