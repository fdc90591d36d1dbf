# The least start-up: a stack, main, then spin.
  .section .text.start,"ax"
  .globl __start
  .type __start,@function
__start:
  lis r1,0x8170
  li r0,0
  stwu r0,-16(r1)
  bl main
1:b 1b
