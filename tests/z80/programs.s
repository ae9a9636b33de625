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

; Single instructions for the instruction cases, 16 bytes apart.
        .org 0x0700
i_scf:  scf
        .org 0x0710
i_ccf:  ccf
        .org 0x0720
i_cpl:  cpl
        .org 0x0730
i_daa:  daa
        .org 0x0740
i_djnz: djnz i_djnz_to
i_djnz_to:
        nop
        .org 0x0750
i_jr:   jr i_jr
        .org 0x0760
i_sbc:  sbc hl,bc
        .org 0x0770
i_adc:  adc hl,hl
        .org 0x0780
i_neg:  neg
        .org 0x0790
i_ed00: .byte 0xed, 0x00
        .org 0x07a0
i_rld:  rld
        .org 0x07b0
i_rrd:  rrd
        .org 0x07c0
i_bithl: bit 3,(hl)
        .org 0x07d0
i_rlcix: rlc (ix-2),a
        .org 0x07e0
i_bitix: bit 0,(ix+0)
        .org 0x07f0
i_addix: add ix,ix
        .org 0x0800
i_incix: inc (ix-128)
        .org 0x0810
i_incixh: inc ixh
        .org 0x0820
i_cpixh: cp ixh
        .org 0x0830
i_ddjr: .byte 0xdd
        jr i_ddjr+1
        .org 0x0840
i_ddcall: .byte 0xdd
        call 0x1234
        .org 0x0850
i_ddrst: .byte 0xdd
        rst 0x38
        .org 0x0860
i_ddex: .byte 0xdd
        ex de,hl
        .org 0x0870
i_exsp: ex (sp),ix
        .org 0x0880
i_ldnnsp: ld (0xffff),sp
        .org 0x0890
i_addhl: add hl,hl
        .org 0x08a0
i_sll:  sll b
        .org 0x08b0
i_decdiy: dec (iy+1)

; Loops on one instruction, each after EI: a jump to itself, taken and
; untaken conditional ones, an absolute one, HALT, a prefixed one.
        .org 0x0900
s_jr:   ei
        jr s_jr+1
        .org 0x0910
s_jrnz: ei
        jr nz,s_jrnz+1
        .org 0x0920
s_jrz:  ei
        jr z,s_jrz+1
        nop
        jr s_jrz+3
        .org 0x0930
s_jp:   ei
        jp s_jp+1
        .org 0x0940
s_jpc:  ei
        jp nc,s_jpc+1
        .org 0x0950
s_halt: ei
        halt
        .org 0x0960
s_ddjr: ei
        .byte 0xdd
        jr s_ddjr+1
        .org 0x0970
s_djnz: ei
        djnz s_djnz+1
        jr s_djnz+1

; More than 256 opcode fetches in a run (DD and ED forms among them), then
; through 0xFFFF: the zeroed memory from 0xFFFD holds NOPs up to the RET at
; 0010h, which returns to LD A,R.
        .org 0x0a00
r_long: ld bc,336
r_long_loop:
        dec bc
        ld ix,0
        neg
        ld a,b
        or c
        jr nz,r_long_loop
        ld hl,r_long_back
        push hl
        jp 0xfffd
r_long_back:
        ld a,r
        ld d,a
        halt

; Undefined ED second bytes, one every 16 bytes from 0x0b00 (no mnemonic,
; so written as bytes), each followed by HALT.
        .org 0x0b00
        .irp b, 0x01, 0x3f, 0x77, 0x7f, 0x80, 0x9f, 0xa4, 0xaf, 0xb4, 0xbf, 0xc0, 0xfe, 0xff
        .byte 0xed, \b
        halt
        .balign 16
        .endr

; FD before ED and before FD: the prefix chains.
        .org 0x0c00
p_fded44:
        .byte 0xfd
        neg
        .org 0x0c10
p_fdfd21:
        .byte 0xfd
        ld iy,0x1234
        .org 0x0c20
p_fdedb0:
        .byte 0xfd
        ldir
        halt
        .org 0x0c30
p_fdfded44:
        .byte 0xfd, 0xfd
        neg

; Interrupts made due inside a run: a write to port 0x10 raises the line,
; one to port 0x11 raises it and makes an NMI too (the NMI handler's RETN
; gives IFF1 back). Mode 2 through the vector at 0x0dfe; the service
; routine stores A at HL onwards.
        .org 0x0d00
irq_mid:
        ld a,0x0d
        ld i,a
        im 2
        ld hl,0x8100
        ei
        ld b,3
irq_mid_loop:
        out (0x10),a            ; taken right after this
        inc a
        djnz irq_mid_loop
        di
        out (0x10),a            ; held while disabled
        nop
        ei
        nop                     ; taken after this one
        out (0x11),a            ; taken after the NMI handler's RETN
        nop
        nop
        halt
irq_mid_isr:
        ld (hl),a
        inc hl
        ei
        reti
        .org 0x0dfe
        .word irq_mid_isr
