# Start-up of the Linux program: no C library, main's result is the exit status.
  .text
  .globl _start
  .type _start,@function
_start:
  stwu r1,-16(r1)
  bl main
  li r0,1
  sc
