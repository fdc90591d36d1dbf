// Host context switch for guest-thread fibers (x86-64, System V).
//
// rt::JmpBuf words: 0 rbx, 1 r12, 2 r13, 3 r14, 4 r15, 5 rbp,
// 6 return address, 7 stack pointer after the return,
// 8 MXCSR (low half) and x87 control word (bits 32-47). The ABI has no
// callee-saved vector registers, so nothing else needs keeping.

        .text

// int rt_setjmp(rt::JmpBuf* jb)
        .globl  rt_setjmp
        .type   rt_setjmp, @function
        .p2align 4
rt_setjmp:
        .cfi_startproc
        endbr64
        movq    %rbx, 0(%rdi)
        movq    %r12, 8(%rdi)
        movq    %r13, 16(%rdi)
        movq    %r14, 24(%rdi)
        movq    %r15, 32(%rdi)
        movq    %rbp, 40(%rdi)
        movq    (%rsp), %rax
        movq    %rax, 48(%rdi)
        leaq    8(%rsp), %rax
        movq    %rax, 56(%rdi)
        movq    $0, 64(%rdi)
        stmxcsr 64(%rdi)
        fnstcw  68(%rdi)
        xorl    %eax, %eax
        ret
        .cfi_endproc
        .size   rt_setjmp, .-rt_setjmp

// void rt_longjmp(rt::JmpBuf* jb, int value)   never returns
        .globl  rt_longjmp
        .type   rt_longjmp, @function
        .p2align 4
rt_longjmp:
        .cfi_startproc
        endbr64
        movl    %esi, %eax
        testl   %eax, %eax
        jnz     1f
        movl    $1, %eax
1:
        movq    0(%rdi), %rbx
        movq    8(%rdi), %r12
        movq    16(%rdi), %r13
        movq    24(%rdi), %r14
        movq    32(%rdi), %r15
        movq    40(%rdi), %rbp
        ldmxcsr 64(%rdi)
        fldcw   68(%rdi)
        movq    56(%rdi), %rsp
        jmpq    *48(%rdi)
        .cfi_endproc
        .size   rt_longjmp, .-rt_longjmp

// First code on a fresh fiber: rbx holds the fiber, r12 the entry function.
// A zero frame pointer and an undefined return address end host stack
// walks here; the entry never returns.
        .globl  j5FiberTrampoline
        .type   j5FiberTrampoline, @function
        .p2align 4
j5FiberTrampoline:
        .cfi_startproc
        .cfi_undefined rip
        endbr64
        xorl    %ebp, %ebp
        movq    %rbx, %rdi
        callq   *%r12
        ud2
        .cfi_endproc
        .size   j5FiberTrampoline, .-j5FiberTrampoline

        .section .note.GNU-stack,"",@progbits
