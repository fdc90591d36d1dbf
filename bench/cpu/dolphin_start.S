# Entry of the kernel program Dolphin boots: a stack, the kernels, then wait.
  .section .text.start,"ax"
  .globl _start
  .type _start,@function
_start:
  lis r1,0x8170
  li r0,0
  stwu r0,-64(r1)
  bl dolphin_driver
1:
  b 1b
  .size _start,.-_start
