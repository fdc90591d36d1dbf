# The state block moves of the integer sequences: state.S without the
# floating-point registers, for code the translator handles today.
  .text
  .globl load_state
  .type load_state,@function
load_state:
  mr r31,r3
  lwz r0,0xC0(r31)
  mtcrf 0xFF,r0
  lwz r0,0xC4(r31)
  mtxer r0
  lwz r0,0xC8(r31)
  mtctr r0
  lwz r0,0(r31)
  lwz r3,12(r31)
  lwz r4,16(r31)
  lwz r5,20(r31)
  lwz r6,24(r31)
  lwz r7,28(r31)
  lwz r8,32(r31)
  lwz r9,36(r31)
  lwz r10,40(r31)
  lwz r11,44(r31)
  lwz r12,48(r31)
  lwz r14,56(r31)
  lwz r15,60(r31)
  lwz r16,64(r31)
  lwz r17,68(r31)
  lwz r18,72(r31)
  lwz r19,76(r31)
  lwz r20,80(r31)
  lwz r21,84(r31)
  lwz r22,88(r31)
  lwz r23,92(r31)
  lwz r24,96(r31)
  lwz r25,100(r31)
  lwz r26,104(r31)
  lwz r27,108(r31)
  lwz r28,112(r31)
  lwz r29,116(r31)
  lwz r30,120(r31)
  blr
  .size load_state,.-load_state

  .globl save_state
  .type save_state,@function
save_state:
  stw r0,0x200(r31)
  stw r3,0x20C(r31)
  stw r4,0x210(r31)
  stw r5,0x214(r31)
  stw r6,0x218(r31)
  stw r7,0x21C(r31)
  stw r8,0x220(r31)
  stw r9,0x224(r31)
  stw r10,0x228(r31)
  stw r11,0x22C(r31)
  stw r12,0x230(r31)
  stw r14,0x238(r31)
  stw r15,0x23C(r31)
  stw r16,0x240(r31)
  stw r17,0x244(r31)
  stw r18,0x248(r31)
  stw r19,0x24C(r31)
  stw r20,0x250(r31)
  stw r21,0x254(r31)
  stw r22,0x258(r31)
  stw r23,0x25C(r31)
  stw r24,0x260(r31)
  stw r25,0x264(r31)
  stw r26,0x268(r31)
  stw r27,0x26C(r31)
  stw r28,0x270(r31)
  stw r29,0x274(r31)
  stw r30,0x278(r31)
  mfcr r0
  stw r0,0x2C0(r31)
  mfxer r0
  stw r0,0x2C4(r31)
  mfctr r0
  stw r0,0x2C8(r31)
  blr
  .size save_state,.-save_state
