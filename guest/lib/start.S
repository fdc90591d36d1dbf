# Start-up: registers, hardware, the data tables, the boot mode and the
# arguments, then main and exit. Entered by the host boot at the DOL entry.
  .section .text.start,"ax"
  .globl __start
  .type __start,@function
__start:
  bl __init_registers
  bl __init_hardware
  li r0,-1
  stwu r1,-8(r1)
  stw r0,4(r1)
  stw r0,0(r1)
  bl __init_data
  li r0,0
  lis r6,0x8000
  stw r0,0x44(r6)
  lwz r6,0xF4(r6)          # boot information block
  cmplwi r6,0
  beq 1f
  lwz r7,12(r6)
  b 2f
1:lis r5,0x8000
  lwz r5,0x34(r5)
  cmplwi r5,0
  beq 6f
  lis r7,0x8000
  lwz r7,0x30E8(r7)
2:cmplwi r7,2
  bne 3f
  li r5,0
  b 4f
3:cmplwi r7,3
  bne 5f
  li r5,1
4:lis r6,__init_debugger@ha
  addi r6,r6,__init_debugger@l
  mtlr r6
  blrl
  b 6f
5:cmplwi r7,4
  bne 6f
  li r5,2
  bl __set_debug_flag
6:li r14,0
  li r15,0
  lis r6,0x8000
  lwz r6,0xF4(r6)
  cmplwi r6,0
  beq 8f
  lwz r5,8(r6)             # argument offset
  cmplwi r5,0
  beq 8f
  add r6,r6,r5
  lwz r14,0(r6)            # argc
  addi r15,r6,4            # argv
  cmplwi r14,0
  beq 8f
  mtctr r14
  addi r7,r15,-4
7:lwzu r8,4(r7)            # relocate each argument pointer
  add r8,r8,r5
  stw r8,0(r7)
  bdnz 7b
  rlwinm r5,r15,0,0,26
  lis r6,0x8000
  stw r5,0x34(r6)
8:bl __init_user
  bl OSInit
  lis r3,0x8000
  lhz r3,0x30E6(r3)
  andi. r4,r3,0x8000
  beq 9f
  rlwinm r3,r3,0,17,31
  cmplwi r3,1
  bne 10f
9:bl __check_pad3
10:bl __get_debug_flag
  cmplwi r3,1
  bne 11f
  bl __start_debugger
11:bl __init_cpp
  mr r3,r14
  mr r4,r15
  bl main
  b exit

# Every general register 0 but the stack, the small-data bases and r3-r4.
  .text
  .type __init_registers,@function
__init_registers:
  li r0,0
  li r3,0
  li r4,0
  li r5,0
  li r6,0
  li r7,0
  li r8,0
  li r9,0
  li r10,0
  li r11,0
  li r12,0
  li r14,0
  li r15,0
  li r16,0
  li r17,0
  li r18,0
  li r19,0
  li r20,0
  li r21,0
  li r22,0
  li r23,0
  li r24,0
  li r25,0
  li r26,0
  li r27,0
  li r28,0
  li r29,0
  li r30,0
  li r31,0
  lis r1,__stack_top@ha
  addi r1,r1,__stack_top@l
  lis r2,__sda2_base@ha
  addi r2,r2,__sda2_base@l
  lis r13,__sda_base@ha
  addi r13,r13,__sda_base@l
  blr

# Floating point on, then the caches and the bus.
  .type __init_hardware,@function
__init_hardware:
  mfmsr r0
  ori r0,r0,0x2000
  mtmsr r0
  mflr r31
  bl __init_fpu
  bl __init_caches
  bl __init_bus
  mtlr r31
  blr

# The copy table (source, destination, size; size 0 ends it): memcpy then
# the cache flush of each copied range whose source is not its destination;
# then the clear table (address, size).
  .type __init_data,@function
__init_data:
  stwu r1,-24(r1)
  mflr r0
  stw r0,28(r1)
  stw r31,20(r1)
  stw r30,16(r1)
  stw r29,12(r1)
  lis r31,__copy_table@ha
  addi r31,r31,__copy_table@l
1:lwz r5,8(r31)
  cmplwi r5,0
  beq 3f
  lwz r4,0(r31)
  lwz r3,4(r31)
  cmplw r4,r3
  beq 2f
  mr r30,r3
  mr r29,r5
  bl memcpy
  mr r3,r30
  mr r4,r29
  bl __flush_range
2:addi r31,r31,12
  b 1b
3:lis r31,__clear_table@ha
  addi r31,r31,__clear_table@l
4:lwz r5,4(r31)
  cmplwi r5,0
  beq 5f
  lwz r3,0(r31)
  li r4,0
  bl __fill
  addi r31,r31,8
  b 4b
5:lwz r29,12(r1)
  lwz r30,16(r1)
  lwz r31,20(r1)
  lwz r0,28(r1)
  mtlr r0
  addi r1,r1,24
  blr

# The debugger and hardware hooks of a retail boot: nothing to do here.
  .globl __init_debugger, __start_debugger, __init_fpu, __init_caches, __init_bus, __init_user, __init_cpp
__init_debugger:
__start_debugger:
__init_fpu:
__init_caches:
__init_bus:
__init_user:
__init_cpp:
  blr

# The debug flag lives in the small-data area, below r13.
  .type __set_debug_flag,@function
__set_debug_flag:
  li r0,1
  stb r0,-31984(r13)
  blr
  .type __get_debug_flag,@function
__get_debug_flag:
  lbz r3,-31984(r13)
  blr

# A reset combination held on pad 3 at boot.
  .type __check_pad3,@function
__check_pad3:
  lis r3,0x8000
  lhz r3,0x30E4(r3)
  andi. r3,r3,0x0EEF
  cmplwi r3,0x0EEF
  bnelr
  li r3,0
  li r4,0
  li r5,0
  b __reset_hold

  .globl __reset_hold
__reset_hold:
  blr

# The end of the program: back to whoever started it, which ends the run.
  .globl exit
  .type exit,@function
exit:
  stwu r1,-16(r1)
  mflr r0
  stw r0,20(r1)
  stw r31,12(r1)
  mr r31,r3
  bl __exit_report
  mr r3,r31
  lwz r31,12(r1)
  lwz r0,20(r1)
  mtlr r0
  addi r1,r1,16
  blr

  .section .bss
  .balign 32
  .globl __stack_top
__stack:
  .space 0x10000
__stack_top:
  .space 32
  .globl __flags
__flags:
  .space 32
  .set __sda_base, __flags + 31984
  .set __sda2_base, __flags
