# The smallest GameCube program: it spins, so Dolphin boots it and sets up
# the memory card in slot A.
  .section .text
  .globl _start
_start:
  b _start
