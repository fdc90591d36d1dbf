# Entry of the freestanding program: nothing runs it; it is the DOL entry.
  .section .text.start,"ax"
  .globl _start
  .type _start,@function
_start:
  blr
