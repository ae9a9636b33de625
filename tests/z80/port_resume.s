; A port poll whose pass holds several instructions and a read of memory,
; so that runs end inside it: the status port reads 0x00 until the chip's
; flag comes up, then 0x80; on leaving, the registers the pass worked with
; are stored.
        .org 0x0000
        di
        ld sp,0x3f00
        ld hl,level
        ld b,7
wait:
        in a,(0xbf)
        ld c,a
        ld a,(hl)
        add a,b
        ld e,a
        nop
        ld a,c
        and 0x80
        jr z,wait
        ld (0x3000),a
        ld a,b
        ld (0x3001),a
        ld a,e
        ld (0x3002),a
done:
        jr done

        .org 0x0200
level:
        .db 0x31
