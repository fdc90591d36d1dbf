# qv_run(struct qv_regs* r, void* fn): loads every register but r1 from *r,
# sets r1 to r->gpr[1], calls fn, stores every register back into *r.
# The Linux program's own registers (r1, r2, r13-r31, CR) survive the call.

  .text
  .globl qv_run
  .type qv_run,@function
qv_run:
  stwu r1,-112(r1)
  mflr r0
  stw r0,116(r1)
  stmw r13,8(r1)
  stw r2,84(r1)
  mfcr r0
  stw r0,88(r1)
  lis r6,qv_saved_sp@ha
  stw r1,qv_saved_sp@l(r6)
  lis r6,qv_saved_regs@ha
  stw r3,qv_saved_regs@l(r6)
  mtlr r4
  lwz r1,4(r3)
  lwz r6,128(r3)
  mtcr r6
  lwz r6,132(r3)
  mtxer r6
  lwz r6,140(r3)
  mtctr r6
  lwz r0,0(r3)
  lwz r2,8(r3)
  lwz r4,16(r3)
  lwz r5,20(r3)
  lwz r6,24(r3)
  lwz r7,28(r3)
  lwz r8,32(r3)
  lwz r9,36(r3)
  lwz r10,40(r3)
  lwz r11,44(r3)
  lwz r12,48(r3)
  lwz r13,52(r3)
  lwz r14,56(r3)
  lwz r15,60(r3)
  lwz r16,64(r3)
  lwz r17,68(r3)
  lwz r18,72(r3)
  lwz r19,76(r3)
  lwz r20,80(r3)
  lwz r21,84(r3)
  lwz r22,88(r3)
  lwz r23,92(r3)
  lwz r24,96(r3)
  lwz r25,100(r3)
  lwz r26,104(r3)
  lwz r27,108(r3)
  lwz r28,112(r3)
  lwz r29,116(r3)
  lwz r30,120(r3)
  lwz r31,124(r3)
  lwz r3,12(r3)
  blrl
  .globl qv_return_point
qv_return_point:
  stw r3,-4(r1)
  lis r3,qv_saved_regs@ha
  lwz r3,qv_saved_regs@l(r3)
  stw r0,0(r3)
  stw r1,4(r3)
  stw r2,8(r3)
  stw r4,16(r3)
  stw r5,20(r3)
  stw r6,24(r3)
  stw r7,28(r3)
  stw r8,32(r3)
  stw r9,36(r3)
  stw r10,40(r3)
  stw r11,44(r3)
  stw r12,48(r3)
  stw r13,52(r3)
  stw r14,56(r3)
  stw r15,60(r3)
  stw r16,64(r3)
  stw r17,68(r3)
  stw r18,72(r3)
  stw r19,76(r3)
  stw r20,80(r3)
  stw r21,84(r3)
  stw r22,88(r3)
  stw r23,92(r3)
  stw r24,96(r3)
  stw r25,100(r3)
  stw r26,104(r3)
  stw r27,108(r3)
  stw r28,112(r3)
  stw r29,116(r3)
  stw r30,120(r3)
  stw r31,124(r3)
  lwz r4,-4(r1)
  stw r4,12(r3)
  mfcr r4
  stw r4,128(r3)
  mfxer r4
  stw r4,132(r3)
  mflr r4
  stw r4,136(r3)
  mfctr r4
  stw r4,140(r3)
  lis r6,qv_saved_sp@ha
  lwz r1,qv_saved_sp@l(r6)
  lwz r0,88(r1)
  mtcr r0
  lwz r2,84(r1)
  lmw r13,8(r1)
  lwz r0,116(r1)
  mtlr r0
  addi r1,r1,112
  blr

  .section .bss
  .align 2
qv_saved_sp: .space 4
qv_saved_regs: .space 4
