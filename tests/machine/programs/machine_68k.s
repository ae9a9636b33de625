| 68000 side of the machine test. Results go to work RAM from 0xFF0000:
|   +0  version register          +1  0x01 once past TMSS
|   +2  Z80 bus status, granted    +3  Z80 RAM byte written and read back
|   +4  'S' read by the Z80        +5  'E' read by the Z80
|   +6  0xFF: Z80 window read of work RAM
|   +7  0xA5: Z80 program finished
|   +8  $A10009 read back          +9  $A10003 read back (bits 6-7)
|   +10 battery RAM byte read back +11 second byte
|   +12 status bit while running (1 = not granted)
|   +0xFC 'DONE'
        .equ RESULTS, 0xFF0000
        .equ Z80_RAM, 0xA00000
        .equ Z80_BUSREQ, 0xA11100
        .equ Z80_RESET, 0xA11200

        .org 0
        .long 0x00FFFE00        | stack
        .long start             | reset
        .rept 62
        .long trap
        .endr

        .org 0x100
        .ascii "SEGA MEGA DRIVE "
        .ascii "(C)TEST 2026.DEC"
        .ascii "MACHINE TEST"
        .org 0x150
        .ascii "MACHINE TEST"
        .org 0x180
        .ascii "GM 00000000-00"
        .word 0x0000
        .ascii "J"
        .org 0x1A0
        .long 0x000000, 0x00FFFF
        .long 0xFF0000, 0xFFFFFF
        .ascii "RA"
        .byte 0xF8, 0x20
        .long 0x200001, 0x203FFF
        .org 0x1F0
        .ascii "JUE"
        .org 0x200
| patched by the test: non-zero skips the TMSS unlock
skip_tmss:
        .word 0

start:
        move.w  #0x2700, %sr
        lea     RESULTS, %a0
        move.b  0xA10001, %d0
        move.b  %d0, 0(%a0)
        andi.b  #0x0F, %d0
        beq.s   no_tmss
        tst.w   skip_tmss
        bne.s   no_tmss
        move.l  #0x53454741, 0xA14000   | "SEGA"
no_tmss:
        move.w  0xC00004, %d0           | VDP status: locks up while TMSS-locked
        move.b  #1, 1(%a0)

| Z80: take the bus out of reset, load the program, check its RAM
        move.w  #0x0100, Z80_BUSREQ
        move.w  #0x0100, Z80_RESET
wait_grant:
        btst    #0, Z80_BUSREQ
        bne.s   wait_grant
        move.b  Z80_BUSREQ, 2(%a0)
        lea     z80_code(%pc), %a1
        lea     Z80_RAM, %a2
        move.w  #z80_end - z80_code - 1, %d1
copy:   move.b  (%a1)+, (%a2)+
        dbra    %d1, copy
        move.b  #0x3C, Z80_RAM + 0x1E00
        move.b  Z80_RAM + 0x1E00, 3(%a0)
        move.w  #0x0000, Z80_RESET      | hold reset
        move.w  #0x0000, Z80_BUSREQ     | give the bus back
        move.w  #0x0100, Z80_RESET      | release: the Z80 starts at 0
        move.b  Z80_BUSREQ, 12(%a0)

| wait for the Z80's write through its window into work RAM
        move.l  #200000, %d2
wait_z80:
        cmpi.b  #0x5A, 0xFF8010
        beq.s   z80_wrote
        subq.l  #1, %d2
        bne.s   wait_z80
z80_wrote:
        move.w  #0x3FF, %d2
delay:  dbra    %d2, delay
        move.w  #0x0100, Z80_BUSREQ
wait_grant2:
        btst    #0, Z80_BUSREQ
        bne.s   wait_grant2
        move.b  Z80_RAM + 0x1F00, 4(%a0)
        move.b  Z80_RAM + 0x1F01, 5(%a0)
        move.b  Z80_RAM + 0x1F02, 6(%a0)
        move.b  Z80_RAM + 0x1F03, 7(%a0)
        move.w  #0x0000, Z80_BUSREQ

| I/O chip: port 1 TH as an output, latch high
        move.b  #0x40, 0xA10009
        move.b  0xA10009, 8(%a0)
        move.b  #0x40, 0xA10003
        move.b  0xA10003, %d0
        andi.b  #0xC0, %d0
        move.b  %d0, 9(%a0)

| battery RAM on the odd bytes from 0x200001
        move.b  #0x42, 0x200001
        move.b  #0x99, 0x200003
        move.b  0x200001, 10(%a0)
        move.b  0x200003, 11(%a0)
        addq.b  #1, 0x200005            | counts the runs of the program

        move.l  #0x444F4E45, 0xFC(%a0)  | "DONE"
forever:
        bra.s   forever

trap:   move.l  #0x54524150, RESULTS + 0xFC  | "TRAP"
        bra.s   trap

        .align 2
z80_code:
        .incbin "@Z80_BIN@"
z80_end:
        .align 2
