# Floating-point routines, the same under qemu-ppc and translated: each
# takes the result buffer in r3 and an argument in r4 and leaves every
# result in the buffer (no FPSCR bits beyond FPCC, which qemu also sets).

  .text
# x_arith(out, row): the arithmetic of one row (a, b, c) of arith_rows.
  .globl x_arith
  .type x_arith,@function
x_arith:
  lis r5,arith_rows@ha
  addi r5,r5,arith_rows@l
  mulli r6,r4,24
  add r5,r5,r6
  lfd f1,0(r5)
  lfd f2,8(r5)
  lfd f3,16(r5)
  fadd f4,f1,f2
  stfd f4,0(r3)
  fsub f4,f1,f2
  stfd f4,8(r3)
  fmul f4,f1,f3
  stfd f4,16(r3)
  fdiv f4,f1,f2
  stfd f4,24(r3)
  fadds f4,f1,f2
  stfd f4,32(r3)
  stfs f4,224(r3)
  fsubs f4,f1,f2
  stfd f4,40(r3)
  fmuls f4,f1,f3
  stfd f4,48(r3)
  stfs f4,228(r3)
  fdivs f4,f1,f2
  stfd f4,56(r3)
  fmadd f4,f1,f3,f2
  stfd f4,64(r3)
  fmsub f4,f1,f3,f2
  stfd f4,72(r3)
  fnmadd f4,f1,f3,f2
  stfd f4,80(r3)
  fnmsub f4,f1,f3,f2
  stfd f4,88(r3)
  fmadds f4,f1,f3,f2
  stfd f4,96(r3)
  fmsubs f4,f1,f3,f2
  stfd f4,104(r3)
  fnmadds f4,f1,f3,f2
  stfd f4,112(r3)
  fnmsubs f4,f1,f3,f2
  stfd f4,120(r3)
  frsp f4,f1
  stfd f4,128(r3)
  stfs f4,232(r3)
  fsel f4,f1,f3,f2
  stfd f4,136(r3)
  fneg f4,f1
  stfd f4,144(r3)
  fabs f4,f1
  stfd f4,152(r3)
  fnabs f4,f2
  stfd f4,160(r3)
  fmr f4,f3
  stfd f4,168(r3)
  # A separate multiply and add round twice.
  fmul f5,f1,f3
  fadd f4,f5,f2
  stfd f4,176(r3)
  fres f4,f3
  stfd f4,184(r3)
  fabs f5,f3
  frsqrte f4,f5
  stfd f4,192(r3)
  fctiw f4,f1
  stfiwx f4,0,r3
  addi r6,r3,200
  fctiwz f4,f1
  li r7,4
  stfiwx f4,r6,r7
  fcmpu cr1,f1,f2
  fcmpo cr6,f2,f3
  mfcr r6
  lis r7,0x0F00
  ori r7,r7,0x00F0
  and r6,r6,r7
  stw r6,208(r3)
  mffs f4
  stfd f4,-8(r1)
  lwz r6,-4(r1)
  andi. r6,r6,0xF000
  stw r6,212(r3)
  blr
  .size x_arith,.-x_arith

# x_round(out, rn): fctiw under rounding mode rn and fctiwz of round_vals.
  .globl x_round
  .type x_round,@function
x_round:
  stw r4,-4(r1)
  li r5,0
  stw r5,-8(r1)
  lfd f0,-8(r1)
  mtfsf 0x01,f0
  lis r5,round_vals@ha
  addi r5,r5,round_vals@l
  li r6,10
  mtctr r6
  addi r6,r5,-8
  li r7,0
1:lfdu f1,8(r6)
  fctiw f2,f1
  stfiwx f2,r3,r7
  fctiwz f3,f1
  addi r8,r7,64
  stfiwx f3,r3,r8
  addi r7,r7,4
  bdnz 1b
  mtfsfi 7,0
  blr
  .size x_round,.-x_round

# x_mem(out): single words through lfs/stfs and their expansion to doubles,
# the indexed and update forms, and the bases the update forms leave.
  .globl x_mem
  .type x_mem,@function
x_mem:
  lis r5,mem_words@ha
  addi r5,r5,mem_words@l
  li r6,8
  mtctr r6
  addi r9,r5,-4
  addi r7,r3,-4
  addi r8,r3,56
1:lfsu f1,4(r9)
  stfsu f1,4(r7)
  stfdu f1,8(r8)
  bdnz 1b
  subf r6,r3,r7
  stw r6,160(r3)
  subf r6,r3,r8
  stw r6,164(r3)
  li r10,12
  lfsx f2,r5,r10
  li r11,128
  stfsx f2,r3,r11
  lfdx f3,r5,r10
  li r11,136
  stfdx f3,r3,r11
  addi r12,r5,16
  li r10,4
  lfsux f4,r12,r10
  addi r12,r3,144
  li r10,4
  stfsux f4,r12,r10
  stfdux f4,r12,r10
  subf r12,r3,r12
  stw r12,168(r3)
  addi r12,r5,16
  lfdux f5,r12,r10
  stfd f5,176(r3)
  addi r12,r3,184
  stfdu f5,8(r12)
  subf r12,r3,r12
  stw r12,172(r3)
  li r10,200
  stfiwx f5,r3,r10
  lfd f6,0(r5)
  stfd f6,208(r3)
  blr
  .size x_mem,.-x_mem

# x_operand(out, row): two single words of operand_rows, loaded into
# registers that are only ever operands of arithmetic and compares before
# they are loaded again: signalling NaNs among them come out quieted, the
# first NaN operand first; single stores of the results.
  .globl x_operand
  .type x_operand,@function
x_operand:
  lis r5,operand_rows@ha
  addi r5,r5,operand_rows@l
  slwi r6,r4,3
  add r5,r5,r6
  lis r7,operand_one@ha
  addi r7,r7,operand_one@l
  lfs f1,0(r5)
  lfs f2,4(r5)
  fadds f3,f1,f2
  stfd f3,0(r3)
  stfs f3,64(r3)
  fneg f6,f3
  stfs f6,68(r3)
  fmuls f3,f2,f1
  stfd f3,8(r3)
  fmadds f3,f1,f2,f1
  stfd f3,16(r3)
  stfs f3,72(r3)
  fsub f3,f2,f1
  stfd f3,24(r3)
  fcmpu cr1,f1,f2
  mfcr r8
  rlwinm r8,r8,8,28,31
  stw r8,32(r3)
  li r9,4
  lfsx f4,r5,r9
  fdivs f3,f4,f1
  stfd f3,40(r3)
  addi r10,r5,-4
  lfsu f5,4(r10)
  fnmsubs f3,f5,f4,f2
  stfd f3,48(r3)
  stfs f3,76(r3)
  subf r10,r5,r10
  stw r10,56(r3)
  lfs f1,0(r7)
  lfs f2,0(r7)
  lfs f4,0(r7)
  lfs f5,0(r7)
  blr
  .size x_operand,.-x_operand


# x_singles(out, row): the eight single words of row `row` of single_rows
# through a loop: loaded in it and before it, moved across a label, through
# arithmetic (NaN payloads, denormals, infinities), an accumulator the loop
# carries, and stored as singles and as doubles. x_singles_in(in, out) takes
# the eight words from `in` instead.
  .globl x_singles
  .type x_singles,@function
x_singles:
  lis r5,single_rows@ha
  addi r5,r5,single_rows@l
  slwi r6,r4,5
  add r5,r5,r6
  b singles_body
  .size x_singles,.-x_singles

  .globl x_singles_in
  .type x_singles_in,@function
x_singles_in:
  mr r5,r3
  mr r3,r4
  b singles_body
  .size x_singles_in,.-x_singles_in

  .type singles_body,@function
singles_body:
  lfs f9,0(r5)            # before the loop, used in it
  lfs f10,4(r5)           # the accumulator's start
  li r6,4
  mtctr r6
  li r7,0
1:
  lfsx f1,r5,r7           # w[i]
  addi r8,r7,16
  lfsx f2,r5,r8           # w[i + 4]
  fmr f3,f1
  cmpwi r7,8
  beq 2f
  fneg f3,f1              # on one way only: the label joins a move and a sign change
2:
  fadds f4,f1,f2
  fmuls f5,f1,f9
  fmadds f10,f1,f2,f10    # carried from one pass to the next
  fabs f6,f3
  stfsx f3,r3,r7          # out[i]
  stfsx f4,r3,r8          # out[4 + i]
  addi r8,r7,32
  stfsx f5,r3,r8          # out[8 + i]
  addi r8,r7,48
  stfsx f6,r3,r8          # out[12 + i]
  slwi r8,r7,1
  addi r8,r8,64
  stfdx f1,r3,r8          # out[16 + 2i]: the single's double
  addi r7,r7,4
  bdnz 1b
  stfs f10,96(r3)
  stfd f10,104(r3)
  stfs f9,112(r3)         # loaded before the loop, still the same bits
  frsp f11,f1             # a signalling NaN comes out quieted
  stfs f11,116(r3)
  fsel f12,f2,f1,f9
  stfs f12,120(r3)
  fnmsubs f13,f9,f2,f10
  stfd f13,128(r3)
  blr
  .size singles_body,.-singles_body

  .data
  .align 3
operand_rows:
  .long 0x7F800001, 0x3F800000
  .long 0x3F800000, 0xFF800123
  .long 0x7FC00005, 0x7F800002
  .long 0xFFA00000, 0x7FC00007
  .long 0x00000001, 0x80400000
  .long 0x7F800000, 0xFF800000
  .long 0x3F800000, 0x40490FDB
operand_one:
  .long 0x3F800000
arith_rows:
  .double 1.5, 0.1, 3.0
  .double 1.0, -1.0, 1.0
  .double 1.0, 1.0, 1.0
  .double -0.0, 0.0, 2.0
  .double 1e300, 1e-300, 1e10
  .double 7.174648137343064e-43, 0.0009765625, 3.0
  .double 0.3333333333333333, 0.6666666666666666, 3.0
  .double -5.5, 1e-8, 7.25
  .double 1.0000000009313226, -1.0, 0.9999999990686774
  # NaN operands: a quiet one before a signalling one, a signalling one
  # after a number (with a quiet one as frC), and numbers that make the
  # default NaN (infinity minus infinity, zero times infinity).
  .long 0xFFF12345, 0x6789ABCD, 0x7FF00000, 0x00000F01, 0x40000000, 0
  .long 0x3FF00000, 0, 0xFFF40000, 0x00000123, 0x7FFAAAAA, 0x55555555
  .long 0x7FF00000, 0, 0x7FF00000, 0, 0x7FF00000, 0
  .long 0, 0, 0x3FF00000, 0, 0xFFF00000, 0
single_rows:
  # Denormals and the smallest normal.
  .long 0x00000001, 0x807FFFFF, 0x00400000, 0x00000003, 0x00000002, 0x80000001, 0x00800000, 0x3F000000
  # NaNs: signalling and quiet, with payloads and signs.
  .long 0x7F800001, 0xFFC12345, 0x7FA00000, 0x3F800000, 0x7FC00001, 0x7F800001, 0xFFBFFFFF, 0x7FC00000
  # Infinities, zeros and the largest numbers.
  .long 0x7F800000, 0xFF800000, 0x80000000, 0x00000000, 0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0x00800000
  # Numbers whose sums and products round.
  .long 0x3F800001, 0x3EAAAAAB, 0x4B7FFFFF, 0xC0490FDB, 0x33800000, 0x3F7FFFFF, 0xCB800001, 0x40490FDB
round_vals:
  .double 2.5, -2.5, 3.5, -0.5, 0.49999999999999994, 3.7, 3e9, -3e9, 1e300
  .long 0x7FF80000, 0
mem_words:
  .long 0x00000001, 0x7F800001, 0x7FC00001, 0x80000000
  .long 0x7F800000, 0x7F7FFFFF, 0x00800000, 0x3F800000
