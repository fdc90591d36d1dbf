# Start-up of the Linux program: no C library, main gets argc and argv from
# the initial stack and its result is the exit status.
  .text
  .globl _start
  .type _start,@function
_start:
  lwz r3,0(r1)
  addi r4,r1,4
  stwu r1,-16(r1)
  bl main
  li r0,1
  sc
