# The smallest bootable program: its entry spins for ever.
  .section .text.start,"ax"
  .globl _start
  .type _start,@function
_start:
  b _start
