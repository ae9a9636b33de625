| Benchmark mix for the 68000: moves, arithmetic, branches, MOVEM,
| multiply and divide, work-RAM operands through direct bases and device
| registers through slot handlers. Each pass of the loop executes 52
| instructions and adds 1 to D7.
        .text
        .long   0x00FFFE00              | stack at the top of work RAM
        .long   start
        .org    0x100
start:
        lea     0xFF0000,%a0            | work RAM (direct)
        lea     0xC00000,%a1            | device registers (handlers)
        moveq   #0,%d7
        move.l  #0x12345678,(%a0)
loop:
        move.l  (%a0),%d0
        add.l   %d0,%d1
        move.w  %d1,(4,%a0)
        movem.l %d0-%d3/%a2-%a3,-(%sp)
        movem.l (%sp)+,%d0-%d3/%a2-%a3
        mulu.w  %d1,%d2
        divu.w  #7,%d2
        move.w  %d0,(%a1)
        move.w  (2,%a1),%d3
        lsl.l   #3,%d3
        and.w   #0xFF,%d3
        cmp.w   #0x81,%d3
        bne.s   1f
        addq.l  #1,%d4
1:      moveq   #15,%d5
2:      add.w   %d5,%d6
        dbf     %d5,2b
        jsr     sub
        addq.l  #1,%d7
        bra.s   loop
sub:
        move.b  (8,%a0),%d0
        tst.b   %d0
        rts
