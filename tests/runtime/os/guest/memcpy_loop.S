# The guest's byte-copy loop, wrapped so a test can see the registers it
# leaves. probe(dst r3, src r4, n r5, out r6, xer r7).
        .text
        .globl  probe
        .type   probe, @function
probe:
        mr      8, 6
        mtxer   7
        lis     0, 0x1234
        ori     0, 0, 0x5678
        li      6, 0x5555
        # memcpy proper: backwards when the source lies below the destination.
        cmplw   4, 3
        blt     2f
        subi    4, 4, 1
        subi    6, 3, 1
        addi    5, 5, 1
        b       1f
0:      lbzu    0, 1(4)
        stbu    0, 1(6)
1:      subic.  5, 5, 1
        bne     0b
        b       9f
2:      add     4, 4, 5
        add     6, 3, 5
        addi    5, 5, 1
        b       4f
3:      lbzu    0, -1(4)
        stbu    0, -1(6)
4:      subic.  5, 5, 1
        bne     3b
9:      stw     0, 0(8)
        stw     3, 4(8)
        stw     4, 8(8)
        stw     5, 12(8)
        stw     6, 16(8)
        mfcr    9
        stw     9, 20(8)
        mfxer   9
        stw     9, 24(8)
        blr
        .size   probe, .-probe
        .section .note.GNU-stack,"",@progbits
