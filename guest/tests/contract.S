# Routines for the translated-function contract tests (freestanding only:
# some of them return in ways a Linux process would not survive).
#define FN(name) .globl name; .type name,@function; name:

  .text

# Sets gpr[3] to 0.
FN(c_set0)
  li r3,0
  blr

# Stores gpr[4] at gpr[3].
FN(c_store)
  stw r4,0(r3)
  blr

# A byte copy loop: gpr[3] destination, gpr[4] source, gpr[5] count.
FN(c_bytecopy)
  addi r6,r3,-1
  addi r4,r4,-1
  cmpwi r5,0
  beqlr
1: lbzu r0,1(r4)
  stbu r0,1(r6)
  addic. r5,r5,-1
  bne 1b
  blr

# Writes 77 to gpr[31].
FN(c_set31)
  li r31,77
  blr

# Sets gpr[31], calls c_set31, returns gpr[31] in gpr[3].
FN(c_call31)
  mflr r0
  stw r0,4(r1)
  stwu r1,-16(r1)
  li r31,5
  bl c_set31
  mr r3,r31
  lwz r0,20(r1)
  addi r1,r1,16
  mtlr r0
  blr

# Sets gpr[31], calls c_set31 and returns without reading gpr[31] again.
FN(c_call31dead)
  mflr r0
  stw r0,4(r1)
  stwu r1,-16(r1)
  li r31,5
  bl c_set31
  li r3,1
  lwz r0,20(r1)
  addi r1,r1,16
  mtlr r0
  blr

# With gpr[3] set calls c_set31, else sets gpr[31] itself; both ways
# join and return without reading gpr[31].
FN(c_joindead)
  mflr r0
  stw r0,4(r1)
  stwu r1,-16(r1)
  cmpwi r3,0
  beq 1f
  bl c_set31
  b 2f
1: li r31,9
2: lwz r0,20(r1)
  addi r1,r1,16
  mtlr r0
  blr

# Sets gpr[31], calls c_set31 only with gpr[3] set, and returns without
# reading gpr[31].
FN(c_condcall31dead)
  mflr r0
  stw r0,4(r1)
  stwu r1,-16(r1)
  li r31,9
  cmpwi r3,0
  bnel c_set31
  lwz r0,20(r1)
  addi r1,r1,16
  mtlr r0
  blr

# Sets both slots of f31 to twice f2.
FN(c_setf31)
  fadds f31,f2,f2
  blr

# Sets f31, calls c_setf31 and returns without reading f31 again.
FN(c_callf31dead)
  mflr r0
  stw r0,4(r1)
  stwu r1,-16(r1)
  fadds f31,f1,f1
  bl c_setf31
  lwz r0,20(r1)
  addi r1,r1,16
  mtlr r0
  blr

# With gpr[3] set calls c_setf31, else sets f31 itself; both ways join and
# return without reading f31.
FN(c_joinfdead)
  mflr r0
  stw r0,4(r1)
  stwu r1,-16(r1)
  cmpwi r3,0
  beq 1f
  bl c_setf31
  b 2f
1: fadds f31,f1,f1
2: lwz r0,20(r1)
  addi r1,r1,16
  mtlr r0
  blr

# Sets f31, calls c_setf31 only with gpr[3] set, and returns without
# reading f31.
FN(c_condcallf31dead)
  mflr r0
  stw r0,4(r1)
  stwu r1,-16(r1)
  fadds f31,f1,f1
  cmpwi r3,0
  bnel c_setf31
  lwz r0,20(r1)
  addi r1,r1,16
  mtlr r0
  blr

# Calls c_setf31, then writes slot 0 of f31 alone and copies both slots
# to f4.
FN(c_callf31half)
  mflr r0
  stw r0,4(r1)
  stwu r1,-16(r1)
  bl c_setf31
  fmr f31,f1
  ps_mr f4,f31
  lwz r0,20(r1)
  addi r1,r1,16
  mtlr r0
  blr

# c_loop with f5 set from f3 before the loop, neither read again.
FN(c_loopfdead)
  fadds f5,f3,f3
  mtctr r3
  li r4,0
1: addi r4,r4,1
  bdnz 1b
  blr

# c_loop with gpr[5] set before the loop and never read again.
FN(c_loopdead)
  li r5,3
  mtctr r3
  li r4,0
1: addi r4,r4,1
  bdnz 1b
  blr

# Counts gpr[3] passes of a counter loop into gpr[4].
FN(c_loop)
  mtctr r3
  li r4,0
1: addi r4,r4,1
  bdnz 1b
  blr

# Nested loops: gpr[3] outer passes of gpr[5] inner ones. gpr[4] counts the
# inner passes, gpr[6] the outer ones; f1 adds f2 at every inner pass.
FN(c_loop2)
  li r4,0
  li r6,0
1: mtctr r5
2: addi r4,r4,1
  fadd f1,f1,f2
  bdnz 2b
  addi r6,r6,1
  cmpw r6,r3
  blt 1b
  blr

# A loop a jump table closes: the table's case 1 is the loop's head, before
# the bctr, and case 0 leaves. gpr[4] counts the passes up to gpr[3].
FN(c_swloop)
  li r4,0
1: addi r4,r4,1
  subf r7,r3,r4
  srwi r7,r7,31           # 1 while gpr[4] < gpr[3]
  cmplwi r7,1
  bgt 3f
  lis r5,c_swtab@ha
  addi r5,r5,c_swtab@l
  slwi r0,r7,2
  lwzx r6,r5,r0
  mtctr r6
  bctr
3: li r4,-1
  blr
4: blr
  .section .rodata
  .align 2
c_swtab:
  .long 4b, 1b
  .text

# Adds gpr[5] pairs from gpr[3] on, loaded through GQR1, to f1 (written as
# words: the test programs are built without the paired-single forms).
FN(c_psqloop)
  mtctr r5
1: .long 0xE0431000       # psq_l f2,0(r3),0,1
  .long 0x1021102A        # ps_add f1,f1,f2
  addi r3,r3,8
  bdnz 1b
  blr

# A loop a compare steers: gpr[4] counts up to gpr[3] (cr6); gpr[5] counts
# down by an addic. whose cr0 nothing in the loop reads.
FN(c_cmploop)
  li r4,0
1: addi r4,r4,1
  addic. r5,r5,-1
  cmpw cr6,r4,r3
  blt cr6,1b
  blr

# f4 goes up by f5 until it reaches f3, gpr[4] counting the steps; the test
# of cr7 at the loop's head reads the compare before the loop or the one at
# its end. With f1 < f2 it also leaves cr1 and FPCC from another compare.
FN(c_carryloop)
  li r4,0
  fcmpu cr7,f4,f3
1: bge cr7,2f
  addi r4,r4,1
  fadd f4,f4,f5
  fcmpu cr7,f4,f3
  b 1b
2: fcmpu cr1,f1,f2
  bge cr1,3f
  li r5,1
3: blr

# Opens a frame and loads the word at gpr[4] (an I/O address in the test).
FN(c_frame_load)
  stwu r1,-32(r1)
  li r5,9
  lwz r3,0(r4)
  addi r1,r1,32
  blr

# Returns to the host after moving gpr[4] to lr.
FN(c_mtlr_blr)
  mtlr r4
  li r3,7
  blr

# Hooked in the test build; its own body sets gpr[3] to 99.
FN(c_hooked)
  li r3,99
  blr

FN(c_call_hooked)
  mflr r0
  stw r0,4(r1)
  stwu r1,-16(r1)
  bl c_hooked
  addi r3,r3,1
  lwz r0,20(r1)
  addi r1,r1,16
  mtlr r0
  blr

# Waits until the word at gpr[3] is nonzero (an idle loop in the config).
FN(c_idle)
  li r4,0
  .globl c_idle_head
  .type c_idle_head,@object
c_idle_head:
  lwz r5,0(r3)
  addi r4,r4,1
  cmpwi r5,0
  beq c_idle_head
  blr

# Calls the function whose address is in gpr[3] through ctr.
FN(c_indirect)
  mflr r0
  stw r0,4(r1)
  stwu r1,-16(r1)
  mtctr r3
  bctrl
  addi r3,r3,1000
  lwz r0,20(r1)
  addi r1,r1,16
  mtlr r0
  blr

# Tail-branches into c_set31 and falls into the next entry.
FN(c_tail)
  li r3,3
  b c_set31

FN(c_fall)
  li r30,1
FN(c_fall_next)
  addi r30,r30,10
  blr

# A lone blr.
FN(c_empty)
  blr
