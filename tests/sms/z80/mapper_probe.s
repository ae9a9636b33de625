; Mapper probe: copies a small interpreter into RAM and runs the script
; that the test places at 0x0200 (at most 192 bytes), so any bank of the
; Z80's space may be switched. Script records:
;   1 lo hi v   write v to address hi:lo
;   2 lo hi     read the byte there into the next finding
;   3 lo hi     read the two bytes there (low first) into the next findings
;   0           end: DONE = 0x55
        .include "z80/common.inc"
        .equ    SCRIPT, 0xC000
        .equ    RUNNER, 0xC200

        .org    0x0000
        di
        ld      sp, 0xC0F0
        ld      hl, 0x0200
        ld      de, SCRIPT
        ld      bc, 192
        ldir
        ld      hl, runner
        ld      de, RUNNER
        ld      bc, runner_end - runner
        ldir
        jp      RUNNER

; Position-independent: runs from RAM at RUNNER.
runner:
        ld      ix, SCRIPT
        ld      iy, RES
1:      ld      a, (ix + 0)
        or      a
        jr      z, 4f
        ld      l, (ix + 1)
        ld      h, (ix + 2)
        cp      1
        jr      nz, 2f
        ld      a, (ix + 3)
        ld      (hl), a
        inc     ix
        jr      3f
2:      ld      a, (hl)
        ld      (iy + 0), a
        inc     iy
        ld      a, (ix + 0)
        cp      3
        jr      nz, 3f
        inc     hl
        ld      a, (hl)
        ld      (iy + 0), a
        inc     iy
3:      inc     ix
        inc     ix
        inc     ix
        jr      1b
4:      ld      a, 0x55
        ld      (DONE), a
5:      jr      5b
runner_end:

        .org    0x01FF
        .byte   0
