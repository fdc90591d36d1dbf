/* The sound side as a sound library starts it: the DSP's boot ROM through
   the mailboxes, ARAM DMA and the audio DMA, with their interrupts counted
   by the interrupt dispatcher. */
#include "os.h"

#define DSP_BASE 0xCC005000
#define DSP_MAIL_TO 0xCC005000
#define DSP_MAIL_FROM 0xCC005004
#define AI_CONTROL 0xCC006C00
#define AI_TIMING 0xCC006C0C

/* Control/status bits. */
#define CTL_RESET 0x1
#define CTL_HALT 0x4
#define CTL_AI_IRQ 0x8
#define CTL_AI_MASK 0x10
#define CTL_ARAM_IRQ 0x20
#define CTL_ARAM_MASK 0x40
#define CTL_DSP_IRQ 0x80
#define CTL_DSP_MASK 0x100
#define CTL_ARAM_BUSY 0x200

volatile u32 __ai_blocks;
volatile u32 __aram_irqs;
volatile u32 __dsp_mails;
volatile u32 __ai_counts;

static u16 control(void) { return REG16(DSP_BASE + 0x0A); }
static void setControl(u16 v) { REG16(DSP_BASE + 0x0A) = v; }

void __DSPInterrupt(void) {
  u16 c = control();
  /* Writing the pending bits back acknowledges them; the masks stay. */
  setControl(c & ~CTL_RESET);
  if (c & CTL_AI_IRQ) ++__ai_blocks;
  if (c & CTL_ARAM_IRQ) ++__aram_irqs;
  if (c & CTL_DSP_IRQ) ++__dsp_mails;
}

void __AIInterrupt(void) {
  /* Bit 3 written back acknowledges; without the valid bit no other
     interrupt is planned. */
  REG32(AI_CONTROL) = REG32(AI_CONTROL) & ~0x10u;
  ++__ai_counts;
}

u32 DSPReadMail(void) {
  while (!(REG16(DSP_MAIL_FROM) & 0x8000)) {
  }
  return REG32(DSP_MAIL_FROM);
}

void DSPSendMail(u32 mail) {
  REG32(DSP_MAIL_TO) = mail;
  while (REG16(DSP_MAIL_TO) & 0x8000) {
  }
}

u32 DSPBoot(u32 iram, u32 length, u32* greeting) {
  setControl(CTL_RESET | CTL_HALT);
  setControl(CTL_DSP_MASK | CTL_ARAM_MASK | CTL_AI_MASK);
  REG32(PI_MASK) = REG32(PI_MASK) | PI_DSP;
  *greeting = DSPReadMail();
  const u32 params[10] = {0x80F3A001, iram & 0x3FFFFFFF, 0x80F3C002, 0, 0x80F3A002, length, 0x80F3B002, 0,
                          0x80F3D001, 0x10};
  for (int i = 0; i < 10; ++i) DSPSendMail(params[i]);
  return DSPReadMail();
}

void ARStartDMA(int toMain, u32 main, u32 aram, u32 length) {
  main &= 0x3FFFFFFF;
  REG16(DSP_BASE + 0x20) = (u16)(main >> 16);
  REG16(DSP_BASE + 0x22) = (u16)main;
  REG16(DSP_BASE + 0x24) = (u16)(aram >> 16);
  REG16(DSP_BASE + 0x26) = (u16)aram;
  REG16(DSP_BASE + 0x28) = (u16)((length >> 16) | (toMain ? 0x8000 : 0));
  REG16(DSP_BASE + 0x2A) = (u16)length;
}

int ARBusy(void) { return (control() & CTL_ARAM_BUSY) != 0; }

void AIStartDMA(const void* block, u32 blocks) {
  u32 a = (u32)block & 0x3FFFFFFF;
  REG16(DSP_BASE + 0x30) = (u16)(a >> 16);
  REG16(DSP_BASE + 0x32) = (u16)a;
  REG16(DSP_BASE + 0x36) = (u16)(0x8000 | blocks);
}

void AIStopDMA(void) { REG16(DSP_BASE + 0x36) = 0; }

void AICountTo(u32 samples) {
  REG32(AI_CONTROL) = 0x20 | 0x2; /* reset, 48 kHz */
  REG32(AI_TIMING) = samples;
  REG32(PI_MASK) = REG32(PI_MASK) | PI_AI;
  REG32(AI_CONTROL) = 0x1 | 0x2 | 0x4 | 0x10; /* play, 48 kHz, mask, valid */
}

u32 AIStop(void) {
  REG32(AI_CONTROL) = 0x2;
  return REG32(AI_CONTROL + 8);
}
