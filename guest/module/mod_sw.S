# A switch through absolute addresses inside the module: its table is
# relocated when the module is linked.
#define FN(name) .globl name; .type name,@function; name:

  .text
FN(mod_sw)
  cmplwi r3,2
  bgt 9f
  lis r5,mod_sw_table@ha
  addi r5,r5,mod_sw_table@l
  slwi r0,r3,2
  lwzx r6,r5,r0
  mtctr r6
  bctr
.Lm1: addi r3,r4,1
  blr
.Lm2: addi r3,r4,2
  blr
.Lm3: addi r3,r4,3
  blr
9: li r3,-1
  blr

  .section .rodata
  .align 2
mod_sw_table:
  .long .Lm1, .Lm2, .Lm3
