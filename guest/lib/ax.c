/* The demo's AX: the microcode's boot, sample uploads, voice blocks and
   the per-frame command list. The voice block's words and the list's
   commands are the microcode's. */
#include "ax.h"

#define DSP_BASE 0xCC005000
#define AI_CONTROL 0xCC006C00
#define AI_DMA_32K 0x40
#define LIST_START 0xBABE0000
#define LIST_DONE 0xDCD10001

/* Voice block words. */
enum {
  kNextHi = 0,
  kSrcType = 4,
  kRunning = 7,
  kSendL = 9,
  kSendR = 11,
  kEnvVol = 50,
  kLooping = 55,
  kFormat = 56,
  kLoopHi = 57,
  kEndHi = 59,
  kCurHi = 61,
  kCoefs = 63,
  kGain = 79,
  kPredScale = 80,
  kRatioHi = 83,
  kLoopPredScale = 90,
};

/* List commands. */
enum { kCmdRamps = 0, kCmdVoices = 2, kCmdOutput = 14, kCmdEnd = 15 };

/* The microcode's image: the emulation runs it at the list level, but the
   boot ROM still copies what it is pointed at. */
static u8 s_microcode[0x2000] __attribute__((aligned(32)));
static u8 s_list[64] __attribute__((aligned(32)));
static u8 s_ramps[64] __attribute__((aligned(32)));
static u8 s_surround[AX_FRAME_SAMPLES * 4] __attribute__((aligned(32)));
static u8 s_out[2][AX_FRAME_SAMPLES * 4] __attribute__((aligned(32)));
static u8 s_load[0xA000] __attribute__((aligned(32)));
static AXVoice* s_head;

static u32 phys(const void* p) { return (u32)p & 0x3FFFFFFF; }

static void put16(u8* p, u16 v) {
  p[0] = (u8)(v >> 8);
  p[1] = (u8)v;
}
static void put32(u8* p, u32 v) {
  put16(p, (u16)(v >> 16));
  put16(p + 2, (u16)v);
}
static void set32(u16* pb, u32 hi, u32 v) {
  pb[hi] = (u16)(v >> 16);
  pb[hi + 1] = (u16)v;
}

u32 AXInit(void) {
  u32 greeting;
  u32 running = DSPBoot((u32)s_microcode, sizeof s_microcode, &greeting);
  REG32(AI_CONTROL) = (REG32(AI_CONTROL) & ~0x29u) | AI_DMA_32K;
  return greeting == 0x8071FEED ? running : 0;
}

int AXLoadSound(const char* path, u32 aram, AXSound* s) {
  DVDFile f;
  if (!DVDOpen(path, &f)) return 0;
  u32 len = (f.length + 31) & ~31u;
  if (len > sizeof s_load || DVDReadRaw(s_load, len, f.offset)) return 0;
  const u32* h = (const u32*)s_load;
  u32 samples = h[1], bytes = h[2];
  u32 data;
  __fill(s, 0, sizeof *s);
  if (h[0] == 0x41445031) { /* "ADP1" */
    data = 64;
    if (data + bytes > f.length || bytes != (samples + 13) / 14 * 8 || samples == 0) return 0;
    s->format = AX_PB_ADPCM;
    const u16* w = (const u16*)(s_load + 16);
    s->predScale = w[0];
    s->loopPredScale = w[1];
    const s16* c = (const s16*)(s_load + 32);
    for (int k = 0; k < 16; ++k) s->coefs[k] = c[k];
    /* Nibble addresses: each 8-byte frame starts with its header byte. */
    u32 last = samples - 1;
    s->start = aram * 2 + 2;
    s->loop = s->start;
    s->end = aram * 2 + (last / 14) * 16 + 2 + last % 14;
  } else if (h[0] == 0x50434D31) { /* "PCM1" */
    data = 32;
    if (data + bytes > f.length || bytes != samples * 2 || samples == 0) return 0;
    s->format = AX_PB_PCM16;
    s->start = s->loop = aram / 2;
    s->end = aram / 2 + samples - 1;
  } else {
    return 0;
  }
  __flush_range(s_load, len);
  ARStartDMA(0, (u32)s_load + data, aram, (bytes + 31) & ~31u);
  while (ARBusy()) {
  }
  return 1;
}

void AXSetVoice(AXVoice* v, const AXSound* s, int looping, u16 left, u16 right) {
  u16* pb = v->pb;
  __fill(pb, 0, sizeof v->pb);
  pb[kSrcType] = 3; /* no interpolation, at the block's own ratio */
  pb[kRunning] = 1;
  pb[kSendL] = left;
  pb[kSendR] = right;
  pb[kEnvVol] = 0x8000;
  pb[kLooping] = (u16)(looping ? 1 : 0);
  pb[kFormat] = (u16)s->format;
  set32(pb, kLoopHi, s->loop);
  set32(pb, kEndHi, s->end);
  set32(pb, kCurHi, s->start);
  for (int k = 0; k < 16; ++k) pb[kCoefs + k] = (u16)s->coefs[k];
  pb[kGain] = s->format == AX_PB_PCM16 ? 0x800 : 0;
  pb[kPredScale] = s->predScale;
  pb[kLoopPredScale] = s->loopPredScale;
  set32(pb, kRatioHi, 0x10000);
  v->next = 0;
}

/* Each block names the next by its address. */
void AXSetVoices(AXVoice* head) {
  s_head = head;
  for (AXVoice* v = head; v; v = v->next) {
    set32(v->pb, kNextHi, v->next ? phys(v->next->pb) : 0);
    __flush_range(v->pb, sizeof v->pb);
  }
}

int AXVoiceRunning(const AXVoice* v) { return v->pb[kRunning] == 1; }

/* Ramps all zero (the buses start clear), the voices, the output. */
u32 AXRunFrame(void* out) {
  u8* p = s_list;
  __fill(s_ramps, 0, sizeof s_ramps);
  put16(p, kCmdRamps), put32(p + 2, phys(s_ramps)), p += 6;
  put16(p, kCmdVoices), put32(p + 2, s_head ? phys(s_head->pb) : 0), p += 6;
  put16(p, kCmdOutput), put32(p + 2, phys(s_surround)), put32(p + 6, phys(out)), p += 10;
  put16(p, kCmdEnd), p += 2;
  __flush_range(s_list, sizeof s_list);
  DSPSendMail(LIST_START | (u32)(p - s_list));
  DSPSendMail(phys(s_list));
  return DSPReadMail();
}

/* The audio DMA plays a block the moment it reaches a boundary and then
   interrupts: the next block is mixed into the other buffer and named
   before the following boundary. */
u32 AXPlay(u32 frames) {
  u32 answered = 0, seen = __ai_blocks;
  if (!frames) return 0;
  answered += AXRunFrame(s_out[0]) == LIST_DONE;
  AIStartDMA(s_out[0], sizeof s_out[0] / 32);
  for (u32 k = 1; k < frames; ++k) {
    while (__ai_blocks == seen) {
    }
    seen = __ai_blocks;
    u8* out = s_out[k & 1];
    answered += AXRunFrame(out) == LIST_DONE;
    REG16(DSP_BASE + 0x30) = (u16)(phys(out) >> 16);
    REG16(DSP_BASE + 0x32) = (u16)phys(out);
  }
  while (__ai_blocks == seen) {
  }
  AIStopDMA();
  return answered;
}
