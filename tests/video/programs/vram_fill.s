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

; One byte to the control port.
        .macro out_bf v
        ld a,\v
        out (0xBF),a
        .endm

; A status read; its collision bit (bit 5) goes to address `at`.
        .macro status_to at
        in a,(0xBF)
        and 0x20
        ld (\at),a
        .endm

; Mode 4 sprite pattern 0 at 0x2000: plane 0 of each row = `row`, the other
; planes 0.
        .macro sprite_pattern0 row
        out_bf 0x00
        out_bf 0x60
        ld b,8
1:      ld a,\row
        out (0xBE),a
        xor a
        out (0xBE),a
        out (0xBE),a
        out (0xBE),a
        djnz 1b
        .endm
