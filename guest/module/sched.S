# The scheduler test program: the guest side of two threads switched by the
# runtime's fibers through SelectThread's context save, as in the game.
#define FN(name) .globl name; .type name,@function; name:

  .text

# The guest's OSSaveContext: registers into the OSContext at gpr[3], with 1
# in its gpr[3] word (what a resumed save returns) and the return address
# as SRR0; returns 0.
FN(OSSaveContext)
  stw r0,0(r3)
  stw r1,4(r3)
  stw r2,8(r3)
  li r0,1
  stw r0,12(r3)
  stw r4,16(r3)
  stw r5,20(r3)
  stw r6,24(r3)
  stw r7,28(r3)
  stw r8,32(r3)
  stw r9,36(r3)
  stw r10,40(r3)
  stw r11,44(r3)
  stw r12,48(r3)
  stmw r13,52(r3)
  mfcr r0
  stw r0,0x80(r3)
  mflr r0
  stw r0,0x84(r3)
  stw r0,0x198(r3)
  mfctr r0
  stw r0,0x88(r3)
  mfxer r0
  stw r0,0x8C(r3)
  li r0,0x1032
  stw r0,0x19C(r3)
  li r3,0
  blr

# Never runs: the runtime's replacement switches threads.
FN(OSLoadContext)
  blr

# The guest's OSInitContext(context, pc, sp): a cleared context that starts
# at pc with its stack at sp.
FN(OSInitContext)
  li r0,0
  li r6,0x2C8/4
  mtctr r6
  addi r7,r3,-4
1: stwu r0,4(r7)
  bdnz 1b
  stw r4,0x198(r3)
  stw r5,4(r3)
  li r0,0x1032
  stw r0,0x19C(r3)
  blr

# Hooked by the test: reports gpr[3] and ends the run.
FN(s_report)
  blr

# SelectThread's shape: save the running context (gpr[3]); when saved,
# start the other thread on the context at gpr[4]; when resumed, return
# 1000 + the marker the other thread left + gpr[30] as the save kept it.
FN(SelectThread)
  mflr r0
  stw r0,4(r1)
  stwu r1,-32(r1)
  stw r31,28(r1)
  stw r30,24(r1)
  mr r31,r4
  li r30,7
  .globl s_save_point
  .type s_save_point,@object
s_save_point:
  bl OSSaveContext
  cmpwi r3,0
  bne 1f
  li r30,-1
  mr r3,r31
  lis r4,s_thread@ha
  addi r4,r4,s_thread@l
  lis r5,0x8018
  bl OSInitContext
  mr r3,r31
  bl OSLoadContext
1: lis r5,s_marker@ha
  lwz r3,s_marker@l(r5)
  add r3,r3,r30
  addi r3,r3,1000
  lwz r30,24(r1)
  lwz r31,28(r1)
  lwz r0,36(r1)
  addi r1,r1,32
  mtlr r0
  blr

# The other thread: leaves a marker and loads the first context again.
FN(s_thread)
  lis r5,s_marker@ha
  li r6,42
  stw r6,s_marker@l(r5)
  lis r3,s_ctx_a@ha
  addi r3,r3,s_ctx_a@l
  bl OSLoadContext
  b s_thread

# The guest's entry.
FN(s_main)
  stwu r1,-16(r1)
  lis r3,s_ctx_a@ha
  addi r3,r3,s_ctx_a@l
  lis r4,s_ctx_b@ha
  addi r4,r4,s_ctx_b@l
  bl SelectThread
  bl s_report
  b s_main

  .bss
  .align 3
  .globl s_ctx_a
  .type s_ctx_a,@object
s_ctx_a:
  .space 0x2C8
  .globl s_ctx_b
  .type s_ctx_b,@object
s_ctx_b:
  .space 0x2C8
  .globl s_marker
  .type s_marker,@object
s_marker:
  .long 0
