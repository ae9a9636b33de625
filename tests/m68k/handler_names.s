| One instruction per 64-byte record, with the name of the handler its
| opcode word must reach: the instruction at +0, the name at +16. The
| .word records are encodings the 68000 assembler has no mnemonic for
| (lines 1010 and 1111, a branch whose displacement byte is 0xFF).
        .macro  name handler
        .balign 16, 0
        .asciz  "\handler"
        .balign 64, 0
        .endm

| program control and system
        rte                                     ; name m68k_op_rte_32
        rts                                     ; name m68k_op_rts_32
        rtr                                     ; name m68k_op_rtr_32
        trapv                                   ; name m68k_op_trapv
        trap #3                                 ; name m68k_op_trap
        nop                                     ; name m68k_op_nop
        stop #0x2700                            ; name m68k_op_stop
        reset                                   ; name m68k_op_reset
        illegal                                 ; name m68k_op_illegal
        .word 0xA123                            ; name m68k_op_1010
        .word 0xF000                            ; name m68k_op_1111
        dbf %d0,.                               ; name m68k_op_dbf_16
        dbt %d3,.                               ; name m68k_op_dbt_16
        dble %d7,.                              ; name m68k_op_dble_16
        bhi.s .+4                               ; name m68k_op_bhi_8
        beq.w .+0x100                           ; name m68k_op_beq_16
        bra.s .+4                               ; name m68k_op_bra_8
        bra.w .+0x100                           ; name m68k_op_bra_16
        .word 0x60FF                            ; name m68k_op_bra_32
        bsr.w .+0x100                           ; name m68k_op_bsr_16
        .word 0x61FF                            ; name m68k_op_bsr_32
        jmp (0x123456).l                        ; name m68k_op_jmp_32_al
        jsr 4(%a2,%d1.w)                        ; name m68k_op_jsr_32_ix
        lea (%a3),%a1                           ; name m68k_op_lea_32_ai
        pea (.+0x40,%pc)                        ; name m68k_op_pea_32_pcdi
        link %a6,#-8                            ; name m68k_op_link_16
        link %a7,#-8                            ; name m68k_op_link_16_a7
        unlk %a6                                ; name m68k_op_unlk_32
        unlk %a7                                ; name m68k_op_unlk_32_a7
        swap %d5                                ; name m68k_op_swap_32
        exg %d1,%d2                             ; name m68k_op_exg_32_dd
        exg %a1,%a2                             ; name m68k_op_exg_32_aa
        exg %d1,%a2                             ; name m68k_op_exg_32_da
| TAS
        tas %d2                                 ; name m68k_op_tas_8_d
        tas (%a0)                               ; name m68k_op_tas_8_ai
        tas (%a6)+                              ; name m68k_op_tas_8_pi
        tas (%a7)+                              ; name m68k_op_tas_8_pi7
        tas -(%a7)                              ; name m68k_op_tas_8_pd7
        tas (0x1234).w                          ; name m68k_op_tas_8_aw
| ADD and SUB families
        add.b %d1,%d0                           ; name m68k_op_add_8_er_d
        add.w %a1,%d0                           ; name m68k_op_add_16_er_a
        add.b (%a7)+,%d3                        ; name m68k_op_add_8_er_pi7
        add.l %d2,6(%a1,%a3.l)                  ; name m68k_op_add_32_re_ix
        sub.b %d4,-(%a7)                        ; name m68k_op_sub_8_re_pd7
        sub.w (.+0x20,%pc),%d1                  ; name m68k_op_sub_16_er_pcdi
        adda.w #5,%a0                           ; name m68k_op_adda_16_i
        suba.l (.+8,%pc,%d0.w),%a4              ; name m68k_op_suba_32_pcix
        addi.b #1,-(%a7)                        ; name m68k_op_addi_8_pd7
        subi.l #0x12345,%d6                     ; name m68k_op_subi_32_d
        addq.w #3,%a2                           ; name m68k_op_addq_16_a
        subq.l #8,(0x123456).l                  ; name m68k_op_subq_32_al
        addx.l %d1,%d2                          ; name m68k_op_addx_32_rr
        addx.b -(%a1),-(%a2)                    ; name m68k_op_addx_8_mm
        addx.b -(%a7),-(%a0)                    ; name m68k_op_addx_8_mm_ay7
        addx.b -(%a0),-(%a7)                    ; name m68k_op_addx_8_mm_ax7
        addx.b -(%a7),-(%a7)                    ; name m68k_op_addx_8_mm_axy7
        subx.w -(%a7),-(%a7)                    ; name m68k_op_subx_16_mm
| compare, test, clear, negate, extend, CHK
        cmp.b (%a7)+,%d0                        ; name m68k_op_cmp_8_pi7
        cmpa.w %d1,%a0                          ; name m68k_op_cmpa_16_d
        cmpi.l #7,2(%a0,%d1.w)                  ; name m68k_op_cmpi_32_ix
        cmpm.b (%a1)+,(%a2)+                    ; name m68k_op_cmpm_8
        cmpm.b (%a7)+,(%a0)+                    ; name m68k_op_cmpm_8_ay7
        cmpm.b (%a0)+,(%a7)+                    ; name m68k_op_cmpm_8_ax7
        cmpm.b (%a7)+,(%a7)+                    ; name m68k_op_cmpm_8_axy7
        cmpm.w (%a7)+,(%a7)+                    ; name m68k_op_cmpm_16
        tst.b -(%a7)                            ; name m68k_op_tst_8_pd7
        clr.l (0x123456).l                      ; name m68k_op_clr_32_al
        neg.w 8(%a3)                            ; name m68k_op_neg_16_di
        negx.b 1(%a0,%d0.w)                     ; name m68k_op_negx_8_ix
        ext.w %d3                               ; name m68k_op_ext_16
        ext.l %d3                               ; name m68k_op_ext_32
        chk %d1,%d0                             ; name m68k_op_chk_16_d
| logic
        and.b %d1,%d0                           ; name m68k_op_and_8_er_d
        and.w %d1,(%a0)                         ; name m68k_op_and_16_re_ai
        or.l (.+8,%pc,%a1.l),%d2                ; name m68k_op_or_32_er_pcix
        or.b (%a7)+,%d2                         ; name m68k_op_or_8_er_pi7
        eor.b %d3,2(%a4,%d2.w)                  ; name m68k_op_eor_8_ix
        not.w 2(%a4,%d2.w)                      ; name m68k_op_not_16_ix
        ori.b #1,(%a7)+                         ; name m68k_op_ori_8_pi7
        andi.l #0xFF00FF,%d0                    ; name m68k_op_andi_32_d
        andi.b #0x1F,%ccr                       ; name m68k_op_andi_16_toc
        eori.w #0x2000,%sr                      ; name m68k_op_eori_16_tos
        ori.w #0x0700,%sr                       ; name m68k_op_ori_16_tos
| shifts and rotates
        asl.w 2(%a1,%d0.w)                      ; name m68k_op_asl_16_ix
        roxr.w 2(%a1,%d0.w)                     ; name m68k_op_roxr_16_ix
        lsl.w (%a7)+                            ; name m68k_op_lsl_16_pi
        asl.b #1,%d0                            ; name m68k_op_asl_8_s
        asr.l #8,%d0                            ; name m68k_op_asr_32_s
        lsr.l %d1,%d0                           ; name m68k_op_lsr_32_r
        rol.w #3,%d2                            ; name m68k_op_rol_16_s
        roxl.l %d1,%d7                          ; name m68k_op_roxl_32_r
        ror.b %d1,%d7                           ; name m68k_op_ror_8_r
| bit instructions and Scc
        btst %d1,%d0                            ; name m68k_op_btst_32_r_d
        btst %d1,#5                             ; name m68k_op_btst_8_r_i
        btst %d1,(.+0x10,%pc)                   ; name m68k_op_btst_8_r_pcdi
        btst #1,(%a7)+                          ; name m68k_op_btst_8_s_pi7
        bchg #2,2(%a1,%d0.w)                    ; name m68k_op_bchg_8_s_ix
        bclr #31,%d4                            ; name m68k_op_bclr_32_s_d
        bset %d2,-(%a3)                         ; name m68k_op_bset_8_r_pd
        shi %d0                                 ; name m68k_op_shi_8_d
        sls (%a1)                               ; name m68k_op_sls_8_ai
        sle (0x123456).l                        ; name m68k_op_sle_8_al
        st (%a2)+                               ; name m68k_op_st_8_pi
        sf -(%a7)                               ; name m68k_op_sf_8_pd7
        seq (%a7)+                              ; name m68k_op_seq_8_pi7
| MOVEM and MOVEP
        movem.w %d0-%d1,-(%a7)                  ; name m68k_op_movem_16_re_pd
        movem.l %d0/%a0,(%a1)                   ; name m68k_op_movem_32_re_ai
        movem.l (%a7)+,%d0-%d7                  ; name m68k_op_movem_32_er_pi
        movem.w (.+0x20,%pc),%d0/%d2            ; name m68k_op_movem_16_er_pcdi
        movep.w 2(%a0),%d0                      ; name m68k_op_movep_16_er
        movep.l %d1,4(%a2)                      ; name m68k_op_movep_32_re
| moves, destination mode before source mode
        move.b (0x123456).l,-(%a7)              ; name m68k_op_move_8_pd7_al
        move.w (.+8,%pc,%d0.w),2(%a1,%d2.w)     ; name m68k_op_move_16_ix_pcix
        move.l #0x12345678,%d3                  ; name m68k_op_move_32_d_i
        move.b (%a7)+,(%a7)+                    ; name m68k_op_move_8_pi7_pi7
        move.b -(%a7),(%a0)+                    ; name m68k_op_move_8_pi_pd7
        move.l 2(%a1,%d0.w),(0x1234).w          ; name m68k_op_move_32_aw_ix
        movea.l #0x12345,%a3                    ; name m68k_op_movea_32_i
        movea.w %a1,%a2                         ; name m68k_op_movea_16_a
        moveq #-1,%d4                           ; name m68k_op_moveq_32
        move.w %sr,2(%a1,%d0.w)                 ; name m68k_op_move_16_frs_ix
        move.w %d1,%ccr                         ; name m68k_op_move_16_toc_d
        move.w (.+0x20,%pc),%sr                 ; name m68k_op_move_16_tos_pcdi
        move.l %a0,%usp                         ; name m68k_op_move_32_tou
        move.l %usp,%a5                         ; name m68k_op_move_32_fru
| multiply, divide, decimal
        mulu.w %d1,%d0                          ; name m68k_op_mulu_16_d
        muls.w (.+8,%pc,%d0.w),%d2              ; name m68k_op_muls_16_pcix
        divu.w #7,%d3                           ; name m68k_op_divu_16_i
        divs.w 2(%a1,%d0.w),%d3                 ; name m68k_op_divs_16_ix
        abcd %d1,%d0                            ; name m68k_op_abcd_8_rr
        abcd -(%a7),-(%a7)                      ; name m68k_op_abcd_8_mm_axy7
        sbcd -(%a1),-(%a2)                      ; name m68k_op_sbcd_8_mm
        nbcd -(%a7)                             ; name m68k_op_nbcd_8_pd7
