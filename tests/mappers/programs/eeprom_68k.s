| Cartridge with a 128-byte two-wire EEPROM on the Sega wiring (SCL bit 1,
| SDA bit 0 at 0x200001). The program reads its run count from EEPROM byte
| 0x10, writes count + 1, 'O', 'K' there in one page write and reads the
| three bytes back with acknowledges. Results in work RAM from 0xFF0000:
|   +0 count read at start   +1..+3 bytes read back   +4 acknowledges seen
|   +0xFC 'DONE'
        .equ RESULTS, 0xFF0000
        .equ EE, 0x200001

        .include "programs/vectors.inc"

        .include "programs/header.inc"
        cart_header "EEPROM TEST"
        .ascii "RA"
        .byte 0xE8, 0x40
        .long 0x200001, 0x200001
        .org 0x1F0
        .ascii "JUE"
        .org 0x200

start:
        move.w  #0x2700, %sr
        lea     RESULTS, %a0
        lea     EE, %a1
        moveq   #0, %d7                 | acknowledges seen

        | current count: address byte 0x10, read
        bsr     start_cond
        move.b  #0x21, %d0               | byte 0x10, read
        bsr     send_byte
        moveq   #1, %d6                 | no acknowledge: last byte
        bsr     recv_byte
        bsr     stop_cond
        move.b  %d0, 0(%a0)
        addq.b  #1, %d0
        move.b  %d0, %d2

        | page write of three bytes from 0x10
        bsr     start_cond
        move.b  #0x20, %d0               | byte 0x10, write
        bsr     send_byte
        move.b  %d2, %d0
        bsr     send_byte
        move.b  #'O', %d0
        bsr     send_byte
        move.b  #'K', %d0
        bsr     send_byte
        bsr     stop_cond

        | sequential read of the three bytes
        bsr     start_cond
        move.b  #0x21, %d0               | byte 0x10, read
        bsr     send_byte
        moveq   #0, %d6
        bsr     recv_byte
        move.b  %d0, 1(%a0)
        bsr     recv_byte
        move.b  %d0, 2(%a0)
        moveq   #1, %d6
        bsr     recv_byte
        move.b  %d0, 3(%a0)
        bsr     stop_cond
        move.b  %d7, 4(%a0)

        move.l  #0x444F4E45, 0xFC(%a0)  | "DONE"
idle:
        bra.s   idle

| Lines: SCL is bit 1, SDA bit 0 of a byte written at 0x200001.
start_cond:
        move.b  #3, (%a1)
        move.b  #2, (%a1)               | SDA falls while SCL is high
        move.b  #0, (%a1)
        rts

stop_cond:
        move.b  #0, (%a1)
        move.b  #2, (%a1)
        move.b  #3, (%a1)               | SDA rises while SCL is high
        rts

| Sends d0 from bit 7 down, then clocks the chip's acknowledge (counted in d7).
send_byte:
        moveq   #7, %d4
1:      moveq   #0, %d5
        btst    %d4, %d0
        beq.s   2f
        moveq   #1, %d5
2:      move.b  %d5, (%a1)
        bset    #1, %d5
        move.b  %d5, (%a1)
        bclr    #1, %d5
        move.b  %d5, (%a1)
        dbra    %d4, 1b
        move.b  #1, (%a1)
        move.b  #3, (%a1)
        btst    #0, (%a1)
        bne.s   3f
        addq.b  #1, %d7
3:      move.b  #1, (%a1)
        rts

| Receives a byte into d0; d6 is the console's answer (0 acknowledge).
recv_byte:
        moveq   #0, %d0
        moveq   #7, %d4
1:      move.b  #1, (%a1)
        move.b  #3, (%a1)
        move.b  (%a1), %d5
        lsr.b   #1, %d5
        roxl.b  #1, %d0
        move.b  #1, (%a1)
        dbra    %d4, 1b
        move.b  %d6, %d5
        move.b  %d5, (%a1)
        bset    #1, %d5
        move.b  %d5, (%a1)
        bclr    #1, %d5
        move.b  %d5, (%a1)
        rts

trap:
        bra.s   trap
