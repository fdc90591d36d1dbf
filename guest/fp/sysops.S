# System instructions and the memory-access rule, for the translated code's
# contract with the runtime (Gekko only).

  .text
# s_mtmsr(msr): r30 is live across the mtmsr; returns the msr read back in
# r3 and r30 in r4.
  .globl s_mtmsr
  .type s_mtmsr,@function
s_mtmsr:
  li r30,0x1234
  mtmsr r3
  mfmsr r3
  mr r4,r30
  blr
  .size s_mtmsr,.-s_mtmsr

  .globl s_sc
  .type s_sc,@function
s_sc:
  li r3,1
  sc
  li r4,2
  blr
  .size s_sc,.-s_sc

# s_trap(x): an unconditional trap, then one when x is 5.
  .globl s_trap
  .type s_trap,@function
s_trap:
  li r5,0
  trap
  li r5,7
  twi 4,r3,5
  li r6,9
  blr
  .size s_trap,.-s_trap

  .globl s_rfi
  .type s_rfi,@function
s_rfi:
  mtspr 26,r3
  rfi
  .size s_rfi,.-s_rfi

# s_spr(x): GQR3 and GQR5 inline, SPRG1 and SRR1 through the runtime, the time base.
  .globl s_spr
  .type s_spr,@function
s_spr:
  mfspr r4,915
  mtspr 917,r3
  mtspr 273,r3
  mfspr r5,273
  mtspr 27,r3
  mfspr r6,27
  mftbu r7
  mftb r8
  blr
  .size s_spr,.-s_spr

# s_fpscr(out): NI by mtfsb1 and mffs, the FPSCR through mtfsf, FPCC of an
# unordered compare, a denormal single result with NI set.
  .globl s_fpscr
  .type s_fpscr,@function
s_fpscr:
  mtfsb1 29
  mffs f1
  stfd f1,0(r3)
  mtfsfi 7,0
  mtfsf 0xFF,f1
  mffs f2
  stfd f2,8(r3)
  lis r5,fp_words@ha
  addi r5,r5,fp_words@l
  lfs f3,0(r5)
  fcmpu cr7,f3,f3
  mfcr r6
  stw r6,16(r3)
  mffs f4
  stfd f4,24(r3)
  lfs f5,4(r5)
  fmuls f6,f5,f5
  stfs f6,32(r3)
  blr
  .size s_fpscr,.-s_fpscr

  .data
fp_words:
  .long 0x7FC00000, 0x1C800000
  .text

# s_string(src, dst): 7 bytes by lswi/stswi, then xer's count (5) by
# lswx/stswx; r30 is live across both, the registers the string forms
# fill are read back after them.
  .globl s_string
  .type s_string,@function
s_string:
  li r30,0x55
  lswi r6,r3,7
  stswi r6,r4,7
  li r9,5
  mtxer r9
  li r10,16
  lswx r11,r3,r10
  li r10,8
  stswx r11,r4,r10
  addi r30,r30,1
  blr
  .size s_string,.-s_string

# Single accesses at ea = r3 (value r4).
  .globl m_lwz
  .type m_lwz,@function
m_lwz: lwz r3,0(r3)
  blr
  .globl m_lhz
  .type m_lhz,@function
m_lhz: lhz r3,0(r3)
  blr
  .globl m_lha
  .type m_lha,@function
m_lha: lha r3,0(r3)
  blr
  .globl m_lbz
  .type m_lbz,@function
m_lbz: lbz r3,0(r3)
  blr
  .globl m_stw
  .type m_stw,@function
m_stw: stw r4,0(r3)
  blr
  .globl m_sth
  .type m_sth,@function
m_sth: sth r4,0(r3)
  blr
  .globl m_stb
  .type m_stb,@function
m_stb: stb r4,0(r3)
  blr
  .globl m_lfd
  .type m_lfd,@function
m_lfd: lfd f1,0(r3)
  stfd f1,0(r4)
  blr
  .globl m_stmw
  .type m_stmw,@function
m_stmw: stmw r29,0(r3)
  blr
  .globl m_lmw
  .type m_lmw,@function
m_lmw: lmw r29,0(r3)
  blr
  .globl m_frame
  .type m_frame,@function
m_frame: stwu r1,-0x60(r1)
  mr r3,r1
  addi r1,r1,0x60
  blr
# Constant addresses: a hardware register and plain memory.
  .globl m_const
  .type m_const,@function
m_const: lis r5,0xCC00
  lwz r3,0x3000(r5)
  lis r6,0x8040
  stw r3,0x10(r6)
  lwz r4,0x14(r6)
  blr
  .globl m_dcbz
  .type m_dcbz,@function
m_dcbz: dcbz r3,r4
  blr
