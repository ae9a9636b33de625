; Master System picture: both scroll locks, the masked left column.
        .equ REG0, 0xE4
        .macro cram_entry
        ld a,e
        out (0xBE),a
        .endm
        .include "programs/m4_body.s"
