# Integer, CR and XER routines, each leaving many results in registers so a
# single call checks many forms. Shared by the translator's program and the
# qemu program; every routine may clobber any register but r1 and r2.
#define FN(name) .globl name; .type name,@function; name:

  .text

# a = r3, b = r4: carries of every adding and subtracting form.
FN(t_carry)
  add r5,r3,r4
  subf r6,r3,r4
  addc r7,r3,r4
  mfxer r8
  adde r9,r3,r4
  mfxer r10
  subfc r11,r3,r4
  mfxer r12
  subfe r14,r3,r4
  mfxer r15
  addze r16,r3
  mfxer r17
  addme r18,r3
  mfxer r19
  subfze r20,r3
  mfxer r21
  subfme r22,r3
  mfxer r23
  addic r24,r3,-1
  mfxer r25
  addic. r26,r4,-1
  mfcr r27
  subfic r28,r3,0
  mfxer r29
  subfic r30,r4,100
  mfxer r31
  neg r0,r3
  blr

# The record forms of the carrying instructions, ending on the carry.
FN(t_carry_rec)
  addc. r5,r3,r4
  mfcr r6
  adde. r7,r3,r4
  mfcr r8
  subfc. r9,r3,r4
  mfcr r10
  subfe. r11,r3,r4
  mfcr r12
  addze. r14,r3
  mfcr r15
  addme. r16,r4
  mfcr r17
  subfze. r18,r4
  mfcr r19
  subfme. r20,r3
  mfcr r21
  add. r22,r3,r4
  mfcr r23
  subf. r24,r3,r4
  mfcr r25
  neg. r26,r3
  mfcr r27
  blr

# Overflow-enabled forms: the results are checked; OV and SO are not set on
# the Gekko path (see the allow-list in the host test).
FN(t_overflow)
  addo r5,r3,r4
  subfo r6,r3,r4
  nego r7,r3
  mullwo r8,r3,r4
  addco r9,r3,r4
  addeo. r10,r3,r4
  mfcr r11
  subfco r12,r3,r4
  subfeo r14,r3,r4
  addzeo r15,r3
  addmeo r16,r3
  subfzeo r17,r3
  subfmeo r18,r3
  addo. r19,r3,r4
  mfcr r20
  blr

# Compares into all eight fields, signed and unsigned, register and immediate.
FN(t_compare)
  cmpw cr0,r3,r4
  cmplw cr1,r3,r4
  cmpwi cr2,r3,5
  cmplwi cr3,r3,1
  cmpwi cr4,r3,-1
  cmplwi cr5,r4,0xFFFF
  cmpw cr6,r4,r3
  cmplw cr7,r4,r3
  mfcr r5
  cmpwi cr7,r3,0
  mfcr r6
  blr

# Logical record forms, each followed by the CR it left.
FN(t_logical)
  and. r5,r3,r4
  mfcr r6
  or. r7,r3,r4
  mfcr r8
  xor. r9,r3,r4
  mfcr r10
  nand. r11,r3,r4
  mfcr r12
  nor. r14,r3,r4
  mfcr r15
  eqv. r16,r3,r4
  mfcr r17
  andc. r18,r3,r4
  mfcr r19
  orc. r20,r3,r4
  mfcr r21
  andi. r22,r3,0x8001
  mfcr r23
  andis. r24,r3,0x8001
  mfcr r25
  ori r26,r3,0xF0F0
  oris r27,r3,0xF0F0
  xori r28,r3,0xFFFF
  xoris r29,r3,0xFFFF
  extsb. r30,r3
  mfcr r31
  extsh r0,r4
  blr

# Counting zeros, sign extension and multiplies with their record forms.
FN(t_misc)
  cntlzw r5,r3
  cntlzw. r6,r4
  mfcr r7
  extsh. r8,r3
  mfcr r9
  mullw r10,r3,r4
  mullw. r11,r3,r4
  mfcr r12
  mulhw r14,r3,r4
  mulhwu r15,r3,r4
  mulhw. r16,r4,r3
  mfcr r17
  mulhwu. r18,r4,r3
  mfcr r19
  mulli r20,r3,-7
  mulli r21,r4,1000
  blr

# Divides. r5 divw, r6 divwu, r7 the CR of divw., r8 the CR of divwu.;
# the divisor 0 cases are on the Gekko's rule (host allow-list).
FN(t_divide)
  divw r5,r3,r4
  divwu r6,r3,r4
  divw. r9,r3,r4
  mfcr r7
  divwu. r10,r3,r4
  mfcr r8
  blr

# Rotates and masks, including masks that wrap.
FN(t_rotate)
  rlwinm r5,r3,0,31,27
  rlwinm r6,r3,0,28,30
  rlwinm r7,r3,8,0,31
  rlwinm r8,r3,4,16,15
  rlwinm r9,r3,31,1,31
  rlwinm. r10,r3,1,0,0
  mfcr r11
  rlwnm r12,r3,r4,0,31
  rlwnm r14,r3,r4,24,7
  rlwnm. r15,r3,r4,8,23
  mfcr r16
  mr r17,r4
  rlwimi r17,r3,8,8,15
  mr r18,r4
  rlwimi r18,r3,28,30,1
  mr r19,r4
  rlwimi. r19,r3,0,0,31
  mfcr r20
  slwi r21,r3,3
  srwi r22,r3,7
  clrlwi r23,r3,20
  clrrwi r24,r3,5
  rotlwi r25,r3,13
  blr

# Shifts by the register amount b (six bits count) and by immediates.
FN(t_shift)
  slw r5,r3,r4
  srw r6,r3,r4
  sraw r7,r3,r4
  mfxer r8
  sraw. r9,r3,r4
  mfcr r10
  srawi r11,r3,0
  mfxer r12
  srawi r14,r3,1
  mfxer r15
  srawi. r16,r3,31
  mfxer r17
  mfcr r18
  slw. r19,r3,r4
  mfcr r20
  srw. r21,r3,r4
  mfcr r22
  blr

# CR logical operations on the CR the case sets up; a CR copy after each.
FN(t_crlogic)
  crand 0,1,2
  mfcr r5
  crandc 4,5,6
  mfcr r6
  creqv 8,9,10
  mfcr r7
  crnand 12,13,14
  mfcr r8
  crnor 16,17,18
  mfcr r9
  cror 2,1,2
  mfcr r10
  crorc 20,21,22
  mfcr r11
  crxor 6,6,6
  mfcr r12
  creqv 31,31,31
  mfcr r14
  crxor 24,25,26
  mfcr r15
  mcrf 3,0
  mfcr r16
  mcrf 7,5
  mfcr r17
  blr

# Moving the whole CR and the XER.
FN(t_crxer)
  mfcr r5
  mtcrf 0x81,r3
  mfcr r6
  mtcrf 0xFF,r4
  mfcr r7
  mtcrf 0x24,r3
  mfcr r8
  mtxer r3
  mfxer r9
  addc r10,r3,r4
  mfxer r11
  cmpwi r4,0
  mfcr r12
  mtxer r4
  mfxer r14
  cmplw cr1,r3,r4
  mfcr r15
  mcrxr cr2
  mfcr r16
  mfxer r17
  blr

# Branches on CR bits and on the counter; r5 collects which ways were taken.
FN(t_branch)
  li r5,0
  cmpw r3,r4
  blt 1f
  ori r5,r5,1
1: bgt 2f
  ori r5,r5,2
2: bne 3f
  ori r5,r5,4
3: cmplw cr6,r3,r4
  bge cr6,4f
  ori r5,r5,8
4: clrlwi r7,r3,24
  mtctr r7
  li r6,0
  cmpwi r7,0
  beq 6f
5: addi r6,r6,3
  bdnz 5b
6: li r7,0
  li r8,20
  mtctr r8
7: addi r7,r7,1
  cmpwi cr1,r7,5
  bdnzf 6,7b
  mfctr r8
  mtctr r4
  bdz 8f
  ori r5,r5,16
8: mfctr r9
  mflr r10
  mtlr r3
  mflr r11
  mtlr r10
  mtctr r4
  mfctr r12
  blr

# Every translated load and store form on the test data at r3: zero and sign
# extension, update and indexed forms, byte-reversed and multiple forms.
FN(t_memory)
  mr r25,r3
  lwz r5,0(r3)
  lhz r6,6(r3)
  lha r7,4(r3)
  lbz r8,13(r3)
  lwzu r9,16(r3)
  lhzu r10,2(r3)
  lhau r11,2(r3)
  lbzu r12,1(r3)
  li r14,3
  lwzx r15,r3,r14
  lbzx r16,r3,r14
  lhax r17,r3,r14
  lhzx r18,r3,r14
  lwzux r19,r3,r14
  li r14,4
  lbzux r20,r3,r14
  lhzux r21,r3,r14
  lhaux r22,r3,r14
  lwbrx r23,r3,r14
  lhbrx r24,r3,r14
  stw r5,64(r3)
  sth r7,70(r3)
  stb r8,73(r3)
  stwu r9,80(r3)
  sthu r10,4(r3)
  stbu r11,3(r3)
  li r14,5
  stwx r12,r3,r14
  sthx r15,r3,r14
  stbx r16,r3,r14
  li r14,9
  stwux r17,r3,r14
  li r14,8
  sthux r18,r3,r14
  stbux r19,r3,r14
  li r14,4
  stwbrx r20,r3,r14
  sthbrx r21,r3,r14
  stmw r28,160(r25)
  lmw r26,192(r25)
  blr
