// Stubs between translated code's inlined accesses and their slow paths:
// every register but the result survives, so a call site spills nothing.
// In: %edi the address, %esi the pc (loads) or the value (stores, %rsi for
// a doubleword) and %edx the pc. Out: %eax (%rax for a doubleword). The
// conversions between single and double take their rare classes the same
// way.
#if defined(__x86_64__)
        .text

#include "runtime/cpu/stub_frame.inc"

// Loads: qv_loadSlow(ea, n, pc).
.macro LOAD_STUB n
        .globl  qv_loadSlowStub\n
        .type   qv_loadSlowStub\n, @function
qv_loadSlowStub\n:
        SAVE
        mov     %esi, %edx
        mov     $\n, %esi
        call    qv_loadSlow@PLT
        RESTORE 0, 1
        .size   qv_loadSlowStub\n, .-qv_loadSlowStub\n
.endm

// Stores: qv_storeSlow(ea, value, n, pc).
.macro STORE_STUB n
        .globl  qv_storeSlowStub\n
        .type   qv_storeSlowStub\n, @function
qv_storeSlowStub\n:
        SAVE
        mov     %edx, %ecx
        mov     $\n, %edx
        call    qv_storeSlow@PLT
        RESTORE 1, 1
        .size   qv_storeSlowStub\n, .-qv_storeSlowStub\n
.endm

        LOAD_STUB 1
        LOAD_STUB 2
        LOAD_STUB 4
        STORE_STUB 1
        STORE_STUB 2
        STORE_STUB 4

// Doublewords: qv_load64Slow(ea, pc), qv_store64Slow(ea, value, pc).
        .globl  qv_load64SlowStub
        .type   qv_load64SlowStub, @function
qv_load64SlowStub:
        SAVE
        call    qv_load64Slow@PLT
        RESTORE 0, 1
        .size   qv_load64SlowStub, .-qv_load64SlowStub

        .globl  qv_store64SlowStub
        .type   qv_store64SlowStub, @function
qv_store64SlowStub:
        SAVE
        call    qv_store64Slow@PLT
        RESTORE 1, 1
        .size   qv_store64SlowStub, .-qv_store64SlowStub

// A single's special classes to a double: qv_s2dSpecial(bits) into %xmm0.
        .globl  qv_s2dSpecialStub
        .type   qv_s2dSpecialStub, @function
qv_s2dSpecialStub:
        SAVE
        call    qv_s2dSpecial@PLT
        RESTORE 1, 0
        .size   qv_s2dSpecialStub, .-qv_s2dSpecialStub

// A double in the single denormal range to its single: qv_d2sDenormal(bits).
        .globl  qv_d2sDenormalStub
        .type   qv_d2sDenormalStub, @function
qv_d2sDenormalStub:
        SAVE
        call    qv_d2sDenormal@PLT
        RESTORE 0, 1
        .size   qv_d2sDenormalStub, .-qv_d2sDenormalStub
#endif
        .section .note.GNU-stack, "", @progbits
