; Writes (address low XOR high) to every VRAM byte from 0 up to the page
; given, through the data port 0xBE, after setting the write address to 0.
        .macro vram_fill end_page
        xor a
        out (0xBF),a
        ld a,0x40
        out (0xBF),a
        ld de,0
1:      ld a,e
        xor d
        out (0xBE),a
        inc de
        ld a,d
        cp \end_page
        jr nz,1b
        .endm

; Writes the register list from `regs` to `regs_end` to the control port.
        .macro vdp_regs
        ld hl,regs
        ld b,regs_end-regs
        ld c,0xBF
        otir
        .endm
