# Hand-written parts of the module test program's executable.
#define FN(name) .globl name; .type name,@function; name:

  .text

# A switch through a table of absolute addresses, as other compilers emit
# it: gpr[3] the index (0-3), gpr[4] an argument.
FN(sw_abs)
  cmplwi r3,3
  bgt 9f
  lis r5,sw_abs_table@ha
  addi r5,r5,sw_abs_table@l
  slwi r0,r3,2
  lwzx r6,r5,r0
  mtctr r6
  bctr
.Lc1: addi r3,r4,10
  blr
.Lc2: addi r3,r4,20
  blr
.Lc3: addi r3,r4,30
  blr
9: li r3,-1
  blr

# Hooked in the test: its own body counts its runs at h_runs.
FN(h_target)
  lis r5,h_runs@ha
  lwz r6,h_runs@l(r5)
  addi r6,r6,1
  stw r6,h_runs@l(r5)
  li r3,99
  blr

FN(h_caller)
  mflr r0
  stw r0,4(r1)
  stwu r1,-16(r1)
  bl h_target
  addi r3,r3,1
  lwz r0,20(r1)
  addi r1,r1,16
  mtlr r0
  blr

# Hooked: the context save the scheduler calls.
FN(t_save)
  li r3,0
  blr

# The scheduler's shape: save the context (gpr[3] 0 when saved, nonzero
# when resumed), then go on with gpr[31] as the context holds it.
FN(t_select)
  mflr r0
  stw r0,4(r1)
  stwu r1,-16(r1)
  stw r31,12(r1)
  li r31,5
  mr r3,r4
  .globl t_select_save
  .type t_select_save,@object
t_select_save:
  bl t_save
  cmpwi r3,0
  bne 1f
  addi r31,r31,1
  b 2f
1: addi r31,r31,100
2: mr r3,r31
  lwz r31,12(r1)
  lwz r0,20(r1)
  addi r1,r1,16
  mtlr r0
  blr

  .data
  .align 2
  .globl sw_abs_table
  .type sw_abs_table,@object
sw_abs_table:
  .long .Lc1, .Lc2, .Lc3, .Lc1
  .globl h_runs
  .type h_runs,@object
h_runs:
  .long 0
