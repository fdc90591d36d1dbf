# call_seq(block, fn): a sequence uses every register but r1, r2 and r13,
# the callee-saved ones included; keep the runner's across the call.
  .text
  .globl call_seq
  .type call_seq,@function
call_seq:
  stwu r1,-96(r1)
  mflr r0
  stw r0,100(r1)
  mfcr r0
  stw r0,8(r1)
  stmw r14,16(r1)
  mtctr r4
  bctrl
  lmw r14,16(r1)
  lwz r0,8(r1)
  mtcrf 0xFF,r0
  lwz r0,100(r1)
  mtlr r0
  addi r1,r1,96
  blr
  .size call_seq,.-call_seq
