# ps_transform(m, src, dst, count): dst[i] = m (3x4, row-major) times
# (src[i], 1) for count 3-vectors, the Gekko way: each row's four products
# in one ps_mul and one ps_madd (slot 0: m0 x + m2 z, slot 1: m1 y + m3),
# the slots added by ps_sum0/ps_sum1, x and y stored as a pair.
  .text
  .globl ps_transform
  .type ps_transform,@function
ps_transform:
  cmpwi r6,0
  beqlr
  li r0,0
  mtspr 912,r0            # GQR0: float loads and stores
  mtctr r6
  psq_l f0,0(r3),0,0      # m00 m01
  psq_l f1,8(r3),0,0      # m02 m03
  psq_l f2,16(r3),0,0     # m10 m11
  psq_l f3,24(r3),0,0     # m12 m13
  psq_l f4,32(r3),0,0     # m20 m21
  psq_l f5,40(r3),0,0     # m22 m23
1:
  psq_l f6,0(r4),0,0      # x y
  psq_l f7,8(r4),1,0      # z 1
  ps_mul f8,f0,f6
  ps_mul f9,f2,f6
  ps_mul f10,f4,f6
  ps_madd f8,f1,f7,f8
  ps_madd f9,f3,f7,f9
  ps_madd f10,f5,f7,f10
  ps_sum0 f11,f8,f9,f8    # x', -
  ps_sum1 f11,f9,f11,f9   # x', y'
  ps_sum0 f10,f10,f10,f10 # z'
  psq_st f11,0(r5),0,0
  psq_st f10,8(r5),1,0
  addi r4,r4,12
  addi r5,r5,12
  bdnz 1b
  blr
  .size ps_transform,.-ps_transform
