# Paired-single routines (Gekko only: qemu cannot run them). GQR0 is the
# plain float type; GQR1 is the argument's quantisation.

  .text
# ps_ops(in, out): in holds the pairs a, b, c as floats; out gets each result pair.
  .globl ps_ops
  .type ps_ops,@function
ps_ops:
  li r0,0
  mtspr 912,r0
  psq_l f1,0(r3),0,0
  psq_l f2,8(r3),0,0
  psq_l f3,16(r3),0,0
  ps_add f4,f1,f2
  psq_st f4,0(r4),0,0
  ps_sub f4,f1,f2
  psq_st f4,8(r4),0,0
  ps_mul f4,f1,f3
  psq_st f4,16(r4),0,0
  ps_div f4,f1,f2
  psq_st f4,24(r4),0,0
  ps_madd f4,f1,f3,f2
  psq_st f4,32(r4),0,0
  ps_msub f4,f1,f3,f2
  psq_st f4,40(r4),0,0
  ps_nmadd f4,f1,f3,f2
  psq_st f4,48(r4),0,0
  ps_nmsub f4,f1,f3,f2
  psq_st f4,56(r4),0,0
  ps_muls0 f4,f1,f3
  psq_st f4,64(r4),0,0
  ps_muls1 f4,f1,f3
  psq_st f4,72(r4),0,0
  ps_madds0 f4,f1,f3,f2
  psq_st f4,80(r4),0,0
  ps_madds1 f4,f1,f3,f2
  psq_st f4,88(r4),0,0
  ps_sum0 f4,f1,f3,f2
  psq_st f4,96(r4),0,0
  ps_sum1 f4,f1,f3,f2
  psq_st f4,104(r4),0,0
  ps_merge00 f4,f1,f2
  psq_st f4,112(r4),0,0
  ps_merge01 f4,f1,f2
  psq_st f4,120(r4),0,0
  ps_merge10 f4,f1,f2
  psq_st f4,128(r4),0,0
  ps_merge11 f4,f1,f2
  psq_st f4,136(r4),0,0
  ps_neg f4,f1
  psq_st f4,144(r4),0,0
  ps_abs f4,f1
  psq_st f4,152(r4),0,0
  ps_nabs f4,f1
  psq_st f4,160(r4),0,0
  ps_mr f4,f2
  psq_st f4,168(r4),0,0
  ps_sel f4,f1,f3,f2
  psq_st f4,176(r4),0,0
  ps_res f4,f2
  psq_st f4,184(r4),0,0
  ps_rsqrte f4,f2
  psq_st f4,192(r4),0,0
  # One rounding per slot: 1/3 in single.
  ps_merge00 f5,f3,f3
  ps_div f4,f2,f5
  psq_st f4,200(r4),0,0
  ps_cmpu0 cr1,f1,f2
  ps_cmpo1 cr2,f1,f2
  mfcr r5
  stw r5,208(r4)
  blr
  .size ps_ops,.-ps_ops

# ps_load(in, out, gqr): GQR1 = gqr; two values, one value (W), and the
# indexed and update forms, each stored back as floats.
  .globl ps_load
  .type ps_load,@function
ps_load:
  li r0,0
  mtspr 912,r0
  mtspr 913,r5
  psq_l f1,0(r3),0,1
  psq_l f2,0(r3),1,1
  li r6,0
  psq_lx f3,r3,r6,0,1
  addi r7,r3,-2
  psq_lu f4,2(r7),1,1
  subf r7,r3,r7
  stw r7,40(r4)
  mr r8,r3
  psq_lux f5,r8,r6,0,1
  psq_st f1,0(r4),0,0
  psq_st f2,8(r4),0,0
  psq_st f3,16(r4),0,0
  psq_st f4,24(r4),0,0
  psq_st f5,32(r4),0,0
  blr
  .size ps_load,.-ps_load

# ps_store(in, out, gqr): the float pair at in, moved in registers, stored
# through GQR1 = gqr as two values at out, one value at out + 8, and by
# the indexed and update forms at out + 16 and out + 24.
  .globl ps_store
  .type ps_store,@function
ps_store:
  li r0,0
  mtspr 912,r0
  mtspr 913,r5
  psq_l f1,0(r3),0,0
  ps_mr f2,f1
  psq_st f2,0(r4),0,1
  psq_st f2,8(r4),1,1
  li r6,16
  psq_stx f2,r4,r6,0,1
  addi r7,r4,20
  psq_stu f2,4(r7),0,1
  subf r7,r4,r7
  stw r7,32(r4)
  li r6,0
  addi r8,r4,36
  psq_stux f2,r8,r6,1,1
  blr
  .size ps_store,.-ps_store
