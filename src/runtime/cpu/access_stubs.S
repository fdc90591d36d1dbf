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
// A fast load that faulted (access_at.cpp), entered as a call the fault
// handler pushed: [%rsp] the register and size, 8(%rsp) the address and pc,
// 16(%rsp) the return address after the load. Every register and the flags
// survive but the load's destination, which qv_fastLoadFinish writes into
// the saved frame.
        .globl  qv_fastLoadStub
        .type   qv_fastLoadStub, @function
qv_fastLoadStub:
        .cfi_startproc
        .cfi_def_cfa_offset 24
        pushfq
        push    %r15
        push    %r14
        push    %r13
        push    %r12
        push    %r11
        push    %r10
        push    %r9
        push    %r8
        push    %rdi
        push    %rsi
        push    %rbp
        push    %rsp
        push    %rbx
        push    %rdx
        push    %rcx
        push    %rax
        .cfi_def_cfa_offset 160
        mov     %rsp, %rbx
        .cfi_def_cfa_register %rbx
        and     $-16, %rsp
        sub     $256, %rsp
        movaps  %xmm0, 0(%rsp)
        movaps  %xmm1, 16(%rsp)
        movaps  %xmm2, 32(%rsp)
        movaps  %xmm3, 48(%rsp)
        movaps  %xmm4, 64(%rsp)
        movaps  %xmm5, 80(%rsp)
        movaps  %xmm6, 96(%rsp)
        movaps  %xmm7, 112(%rsp)
        movaps  %xmm8, 128(%rsp)
        movaps  %xmm9, 144(%rsp)
        movaps  %xmm10, 160(%rsp)
        movaps  %xmm11, 176(%rsp)
        movaps  %xmm12, 192(%rsp)
        movaps  %xmm13, 208(%rsp)
        movaps  %xmm14, 224(%rsp)
        movaps  %xmm15, 240(%rsp)
        mov     %rbx, %rdi
        call    qv_fastLoadFinish@PLT
        movaps  0(%rsp), %xmm0
        movaps  16(%rsp), %xmm1
        movaps  32(%rsp), %xmm2
        movaps  48(%rsp), %xmm3
        movaps  64(%rsp), %xmm4
        movaps  80(%rsp), %xmm5
        movaps  96(%rsp), %xmm6
        movaps  112(%rsp), %xmm7
        movaps  128(%rsp), %xmm8
        movaps  144(%rsp), %xmm9
        movaps  160(%rsp), %xmm10
        movaps  176(%rsp), %xmm11
        movaps  192(%rsp), %xmm12
        movaps  208(%rsp), %xmm13
        movaps  224(%rsp), %xmm14
        movaps  240(%rsp), %xmm15
        mov     %rbx, %rsp
        .cfi_def_cfa_register %rsp
        pop     %rax
        pop     %rcx
        pop     %rdx
        pop     %rbx
        lea     8(%rsp), %rsp
        pop     %rbp
        pop     %rsi
        pop     %rdi
        pop     %r8
        pop     %r9
        pop     %r10
        pop     %r11
        pop     %r12
        pop     %r13
        pop     %r14
        pop     %r15
        popfq
        .cfi_def_cfa_offset 24
        lea     16(%rsp), %rsp
        .cfi_def_cfa_offset 8
        ret
        .cfi_endproc
        .size   qv_fastLoadStub, .-qv_fastLoadStub
#endif
        .section .note.GNU-stack, "", @progbits
