; Z80 test programs. Each one stands at a fixed address that the tests use.
; Redundant prefixes have no mnemonic, so they are written as bytes.

        .org 0x0010
rst10:  ret

        .org 0x0038
; Mode 1 handler: counts its entries at 0x8000.
im1:    push af
        ld a,(0x8000)
        inc a
        ld (0x8000),a
        pop af
        ei
        reti

        .org 0x0066
nmi:    retn

        .org 0x0100
ei_ei_nop:
        ei
        ei
        nop
        nop
        halt

        .org 0x0110
ei_halt:
        ei
        halt
        nop

        .org 0x0120
halt_only:
        halt

; LD R,A with a value, three NOPs, LD A,R.
        .macro r_test value
        ld a,\value
        ld r,a
        nop
        nop
        nop
        ld a,r
        halt
        .endm

        .org 0x0130
r_bit7_set:
        r_test 0x80

        .org 0x0140
r_bit7_clear:
        r_test 0x7f

        .org 0x0200
p_nop:  nop
        .org 0x0210
p_cb:   rlc b
        .org 0x0220
p_dd21: ld ix,0x1234
        .org 0x0230
p_ed44: neg
        .org 0x0240
p_dddd21:
        .byte 0xdd
        ld ix,0x1234
        .org 0x0250
p_dded44:
        .byte 0xdd
        neg
        .org 0x0260
p_ddcb: bit 0,(ix+5)
        .org 0x0270
p_dddd_nop:
        .byte 0xdd, 0xdd
        nop
        .org 0x0280
p_ddfd21:
        .byte 0xdd
        ld iy,0x1234
        .org 0x0290
p_fddd21:
        .byte 0xfd
        ld ix,0x1234
        .org 0x02a0
p_dd76: .byte 0xdd
        halt
        .org 0x02b0
p_jrnz: jr nz,p_jrnz_to
p_jrnz_to:
        nop
        .org 0x02c0
p_ddcb07:
        rlc (ix-2),a
        .org 0x02d0
p_djnz: djnz p_djnz
        .org 0x02e0
p_exsp: ex (sp),hl
        .org 0x02f0
p_ldai: ld a,i

        .org 0x0300
b_ldir: ldir
        halt
        .org 0x0310
b_cpir: cpir
        halt
        .org 0x0320
b_inir: inir
        halt
        .org 0x0330
b_otir: otir
        halt
        .org 0x0340
b_ini:  ini
        halt

; A mix of work for the save-image checks: block moves, indexed loads,
; calls, stack and exchanges, forever.
        .org 0x0400
mix:    ld sp,0xf000
mix_loop:
        ld hl,0x9000
        ld de,0x9100
        ld bc,0x0020
        ldir
        ld ix,0x9000
        ld b,16
mix_inner:
        ld a,(ix+0)
        add a,b
        rlca
        ld (ix+1),a
        inc ix
        push bc
        call mix_sub
        pop bc
        djnz mix_inner
        jr mix_loop
mix_sub:
        ex af,af'
        exx
        ld hl,(0x9010)
        inc hl
        ld (0x9010),hl
        exx
        ex af,af'
        ret

        .org 0x0500
wrap_ldbc:
        ld bc,0x1234
        .org 0x0510
wrap_push:
        push bc

; A region of DD prefixes only.
        .org 0x0600
prefixes:
        .rept 256
        .byte 0xdd
        .endr
