# Fill and copy routines, memcpy and the cache flush. Every counter is a
# carrying decrement with a record form, so callers see the registers the
# console's library leaves.
  .text

# __fill(dst r3, byte r4, count r5) -> dst: the fill loop, keeping the start.
  .globl __fill
  .type __fill,@function
__fill:
  stwu r1,-16(r1)
  mflr r0
  stw r0,20(r1)
  stw r31,12(r1)
  mr r31,r3
  bl __fill_loop
  mr r3,r31
  lwz r31,12(r1)
  lwz r0,20(r1)
  mtlr r0
  addi r1,r1,16
  blr

# Bytes up to a word boundary, then 32-byte blocks of the replicated byte,
# then words, then the last bytes; fewer than 32 bytes go byte by byte.
  .globl __fill_loop
  .type __fill_loop,@function
__fill_loop:
  rlwinm r4,r4,0,24,31
  subi r6,r3,1
  cmplwi r5,32
  blt 5f
  neg r0,r3
  rlwinm. r0,r0,0,30,31
  beq 2f
  subf r5,r0,r5
1:stbu r4,1(r6)
  addic. r0,r0,-1
  bne 1b
2:cmpwi r4,0
  beq 3f
  rlwimi r4,r4,8,16,23
  rlwimi r4,r4,16,0,15
3:subi r6,r6,3
  rlwinm. r0,r5,27,5,31
  beq 7f
6:stw r4,4(r6)
  stw r4,8(r6)
  stw r4,12(r6)
  stw r4,16(r6)
  stw r4,20(r6)
  stw r4,24(r6)
  stw r4,28(r6)
  stwu r4,32(r6)
  addic. r0,r0,-1
  bne 6b
7:rlwinm. r0,r5,30,29,31
  beq 9f
8:stwu r4,4(r6)
  addic. r0,r0,-1
  bne 8b
9:addi r6,r6,3
  rlwinm r5,r5,0,30,31
5:addi r5,r5,1
  b 11f
10:stbu r4,1(r6)
11:addic. r5,r5,-1
  bne 10b
  blr

# __copy_bytes(dst r3, src r4, count r5): forward only.
  .globl __copy_bytes
  .type __copy_bytes,@function
__copy_bytes:
  subi r4,r4,1
  subi r6,r3,1
  addi r5,r5,1
  b 2f
1:lbzu r0,1(r4)
  stbu r0,1(r6)
2:addic. r5,r5,-1
  bne 1b
  blr

# memcpy(dst r3, src r4, n r5) -> dst: backward when the source lies below
# the destination, so overlapping moves up are safe.
  .globl memcpy
  .type memcpy,@function
memcpy:
  cmplw r4,r3
  blt 3f
  subi r4,r4,1
  subi r6,r3,1
  addi r5,r5,1
  b 2f
1:lbzu r0,1(r4)
  stbu r0,1(r6)
2:addic. r5,r5,-1
  bne 1b
  blr
3:add r4,r4,r5
  add r6,r3,r5
  addi r5,r5,1
  b 5f
4:lbzu r0,-1(r4)
  stbu r0,-1(r6)
5:addic. r5,r5,-1
  bne 4b
  blr

# __flush_range(addr r3, len r4): stores the data cache and drops the
# instruction cache over the range, so copied code is seen fresh.
  .globl __flush_range
  .type __flush_range,@function
__flush_range:
  rlwinm r5,r3,0,28,30
  add r4,r4,r5
  rlwinm r3,r3,0,31,27
1:dcbst 0,r3
  sync
  icbi 0,r3
  addic r3,r3,8
  addic. r4,r4,-8
  bge 1b
  isync
  blr

# DCZeroRange(addr r3, len r4): zeroes every 32-byte block the range
# touches, a block at a time.
  .globl DCZeroRange
  .type DCZeroRange,@function
DCZeroRange:
  cmplwi r4,0
  beqlr
  rlwinm r5,r3,0,27,31
  add r4,r4,r5
  addi r4,r4,31
  srwi r4,r4,5
  mtctr r4
1:dcbz 0,r3
  addi r3,r3,32
  bdnz 1b
  blr

# __requantise(src r3, dst r4): a pair loaded by the quantisation of GQR2
# and stored by that of GQR3, as vertex data is packed.
  .globl __requantise
  .type __requantise,@function
__requantise:
  psq_l f1,0(r3),0,2
  psq_st f1,0(r4),0,3
  blr

# __copy12(dst r3, src r4): twelve bytes through a string load and store,
# as the compiler copies a small structure.
  .globl __copy12
  .type __copy12,@function
__copy12:
  lswi r5,r4,12
  stswi r5,r3,12
  blr
