// Stubs between translated code and the quantised moves: every register
// but the results survives, so a call site spills nothing.
// In: %edi the address, %esi the GQR, %edx the W bit, %ecx the pc; a
// store's pair in %xmm0 and %xmm1. Out: a load's pair in %xmm0 and %xmm1.
#if defined(__x86_64__)
        .text

#include "runtime/cpu/stub_frame.inc"

        .globl  qv_psqLoadStub
        .type   qv_psqLoadStub, @function
qv_psqLoadStub:
        SAVE
        call    qv_psqLoad@PLT
        RESTORE 1, 0, 0
        .size   qv_psqLoadStub, .-qv_psqLoadStub

        .globl  qv_psqStoreStub
        .type   qv_psqStoreStub, @function
qv_psqStoreStub:
        SAVE
        call    qv_psqStore@PLT
        RESTORE 1, 1
        .size   qv_psqStoreStub, .-qv_psqStoreStub
#endif
        .section .note.GNU-stack, "", @progbits
