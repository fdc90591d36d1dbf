# OS primitives: the report and halt functions the host replaces, the
# interrupt switches, the context functions and the decrementer.
  .text

# OSReport(fmt, ...): the console prints through its debugger; the host
# prints instead. The body only keeps the variadic frame like the real one.
  .globl OSReport
  .type OSReport,@function
OSReport:
  stwu r1,-112(r1)
  bne cr1,1f
  stfd f1,40(r1)
  stfd f2,48(r1)
  stfd f3,56(r1)
  stfd f4,64(r1)
  stfd f5,72(r1)
  stfd f6,80(r1)
  stfd f7,88(r1)
  stfd f8,96(r1)
1:stw r3,8(r1)
  stw r4,12(r1)
  stw r5,16(r1)
  stw r6,20(r1)
  stw r7,24(r1)
  stw r8,28(r1)
  stw r9,32(r1)
  stw r10,36(r1)
  addi r1,r1,112
  blr

# OSPanic(file, line, fmt, ...) and PPCHalt: stop for good.
  .globl OSPanic
  .type OSPanic,@function
OSPanic:
  b PPCHalt

  .globl PPCHalt
  .type PPCHalt,@function
PPCHalt:
  sync
1:nop
  b 1b

# OSDisableInterrupts() -> whether they were on.
  .globl OSDisableInterrupts
  .type OSDisableInterrupts,@function
OSDisableInterrupts:
  mfmsr r3
  rlwinm r4,r3,0,17,15
  mtmsr r4
  rlwinm r3,r3,17,31,31
  blr

# OSEnableInterrupts() -> whether they were on.
  .globl OSEnableInterrupts
  .type OSEnableInterrupts,@function
OSEnableInterrupts:
  mfmsr r3
  ori r4,r3,0x8000
  mtmsr r4
  rlwinm r3,r3,17,31,31
  blr

# OSRestoreInterrupts(on) -> whether they were on.
  .globl OSRestoreInterrupts
  .type OSRestoreInterrupts,@function
OSRestoreInterrupts:
  cmpwi r3,0
  mfmsr r4
  beq 1f
  ori r5,r4,0x8000
  b 2f
1:rlwinm r5,r4,0,17,15
2:mtmsr r5
  rlwinm r3,r4,17,31,31
  blr

# The OSContext: gpr 0-31 at 0, cr 128, lr 132, ctr 136, xer 140,
# srr0 408, srr1 412, state halfword 418.
  .globl OSSaveContext
  .type OSSaveContext,@function
OSSaveContext:
  stmw r13,52(r3)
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
  mfcr r0
  stw r0,128(r3)
  mflr r0
  stw r0,132(r3)
  stw r0,408(r3)
  mfctr r0
  stw r0,136(r3)
  mfxer r0
  stw r0,140(r3)
  mfmsr r0
  stw r0,412(r3)
  li r0,1
  stw r0,12(r3)
  li r3,0
  blr

# OSLoadContext(ctx): continues the context; the host switches instead.
  .globl OSLoadContext
  .type OSLoadContext,@function
OSLoadContext:
  lwz r0,128(r3)
  mtcr r0
  lwz r0,136(r3)
  mtctr r0
  lwz r0,132(r3)
  mtlr r0
  lmw r13,52(r3)
  lwz r1,4(r3)
  lwz r2,8(r3)
  lwz r0,408(r3)
  mtsrr0 r0
  lwz r0,412(r3)
  mtsrr1 r0
  lwz r0,0(r3)
  lwz r3,12(r3)
  rfi

# OSInitContext(ctx, pc, sp): a fresh context that starts at pc.
  .globl OSInitContext
  .type OSInitContext,@function
OSInitContext:
  stw r4,408(r3)
  stw r5,4(r3)
  stw r2,8(r3)
  stw r13,52(r3)
  li r6,0
  stw r6,128(r3)
  stw r6,132(r3)
  stw r6,136(r3)
  stw r6,140(r3)
  li r6,0x1032
  ori r6,r6,0x8000
  stw r6,412(r3)
  li r6,0
  sth r6,418(r3)
  blr

# The decrementer.
  .globl __set_dec
  .type __set_dec,@function
__set_dec:
  mtdec r3
  blr

# The VM library's register access.
  .globl __get_dar
  .type __get_dar,@function
__get_dar:
  mfdar r3
  blr

# VMSetSdr1(unused, sdr1): the host takes it over.
  .globl VMSetSdr1
  .type VMSetSdr1,@function
VMSetSdr1:
  sync
  mtsdr1 r4
  isync
  blr

  .globl __set_sr7
  .type __set_sr7,@function
__set_sr7:
  mtsr 7,r3
  isync
  blr

  .globl __tlbie
  .type __tlbie,@function
__tlbie:
  tlbie r3
  sync
  blr
