/* The demo disc: boots like the game (start-up chain, data tables, boot
   services), then exercises memory, interrupts, video and the disc, and
   reports each result through OSReport. */
#include "ax.h"
#include "card.h"
#include "os.h"
#include "pad.h"
#include "scenes.h"

/* A copy-table row with a real move: __init_data copies it before main. */
const char __copy_src[32] __attribute__((aligned(32))) = "copied by the start-up tables";
char __copy_dst[32] __attribute__((aligned(32)));
/* A row whose source is its destination: skipped, flush included. */
char __same[16] = "left alone";
u32 __cleared[8] = {1, 2, 3, 4, 5, 6, 7, 8};

const u32 __copy_table[] = {
    (u32)__copy_src, (u32)__copy_dst, sizeof __copy_src, (u32)__same, (u32)__same, sizeof __same, 0, 0, 0,
};
const u32 __clear_table[] = {(u32)__cleared, sizeof __cleared, 0, 0};

static u8 s_disc[64] __attribute__((aligned(32)));

static u32 sum(const u8* p, u32 n) {
  u32 s = 0;
  for (u32 i = 0; i < n; ++i) s = s * 31 + p[i];
  return s;
}

static void memoryChecks(void) {
  u32 zero = 0;
  for (int i = 0; i < 8; ++i) zero |= __cleared[i];
  OSReport("start-up tables: \"%s\", cleared %s, same row \"%s\"\n", __copy_dst, zero ? "no" : "yes", __same);

  static u8 buf[100];
  __fill(buf + 1, 0xA5, 70);
  u32 filled = 0;
  for (int i = 0; i < 100; ++i) filled += buf[i] == 0xA5;
  OSReport("fill: %u bytes of A5, edges %02X %02X\n", filled, buf[0], buf[71]);

  static char text[40] = "abcdefghijklmnop";
  memcpy(text + 2, text, 10); /* up, overlapping: runs backward */
  OSReport("memcpy up: %s\n", text);
  memcpy(text, text + 2, 10); /* down: forward */
  OSReport("memcpy down: %s\n", text);
  __copy_bytes(text + 1, text, 5); /* forward only: repeats the first byte */
  OSReport("byte copy up: %s\n", text);
}

static void recordChecks(void) {
  s32 index = -1;
  Record* r = 0;
  s32 rc = RecordAlloc(&index, &r);
  u32 words[3] = {0x11223344, 0x55667788, 0xCAFEF00D};
  RecordWrite32(r, words, 3);
  RecordWrite64(r, 0x01020304, 0x05060708);
  RecordWriteBytes(r, (const u8*)"xyz", 3);
  OSReport("record %d (rc %d): length %u position %u\n", index, rc, r->length, r->position);
  u32 back[3];
  u64 big = 0;
  u8 three[4] = {0};
  RecordSetPos(r, 0);
  RecordRead32(r, back, 3);
  RecordRead64(r, &big);
  RecordReadBytes(r, three, 3);
  OSReport("read back %08X %08X %08X %08X%08X %s\n", back[0], back[1], back[2], (u32)(big >> 32), (u32)big, three);
  u32 one;
  OSReport("read past the end: %X; position 2177: %X; 2176: %X\n", RecordRead32(r, &one, 1), RecordSetPos(r, 2177),
           RecordSetPos(r, 2176));
  OSReport("append at the end: %X\n", RecordWrite32(r, words, 1));

  Request a, b, out;
  RequestFill(&a, 1);
  RequestFill(&b, 2);
  RequestPost(&a);
  RequestPost(&b);
  RequestPost(&a); /* full: dropped */
  int n = 0;
  u32 types = 0, serials = 0;
  while (RequestTake(&out)) {
    types = types * 10 + out.type;
    serials = out.word;
    ++n;
  }
  OSReport("queue: %d taken, types %u, last serial %u\n", n, types, serials);
}

static void interruptChecks(void) {
  OSEnableInterrupts();
  while (__decrementers < 3) {
  }
  OSReport("decrementer: %u interrupts\n", __decrementers);
  VIInit();
  for (int i = 0; i < 3; ++i) VIWaitForRetrace();
  OSReport("video: %u retraces\n", __retraces);
}

static void discChecks(void) {
  DVDFile f;
  if (!DVDOpen("hello.txt", &f)) {
    OSReport("disc: hello.txt not found\n");
    return;
  }
  __fill(s_disc, 0, sizeof s_disc);
  DVDReadRaw(s_disc, 32, f.offset);
  u32 n = f.length < 32 ? f.length : 31;
  s_disc[n] = 0;
  while (n && (s_disc[n - 1] == '\n')) s_disc[--n] = 0;
  OSReport("disc: hello.txt %u bytes at %08X, sum %08X: %s\n", f.length, f.offset, sum(s_disc, n), s_disc);
  DVDFile g;
  OSReport("disc: data/numbers.bin %s, missing.txt %s\n", DVDOpen("data/numbers.bin", &g) ? "found" : "absent",
           DVDOpen("missing.txt", &f) ? "found" : "absent");
  DVDReadRaw(s_disc, 32, g.offset);
  OSReport("disc: numbers %02X %02X %02X %02X\n", s_disc[0], s_disc[1], s_disc[2], s_disc[3]);
}

/* The card in slot A as a game finds its saves: the system area checked,
   the current directory's files listed. */
static void cardChecks(void) {
  static CardListing l;
  int rc = CARDList(0, &l);
  if (rc == kCardNone) {
    OSReport("card: no card in slot A\n");
    return;
  }
  if (rc != kCardReady) {
    OSReport("card: slot A, %u Mbit, %s\n", l.sizeMbit, rc == kCardUnformatted ? "not formatted" : "directory damaged");
    return;
  }
  OSReport("card: slot A, %u Mbit, %u of %u blocks free, %d files\n", l.sizeMbit, l.freeBlocks, l.blocks - 5,
           l.files);
  for (int i = 0; i < l.files && i < 8; ++i)
    OSReport("card: %s%s \"%s\", %u blocks from block %u\n", l.file[i].game, l.file[i].maker, l.file[i].name,
             l.file[i].blocks, l.file[i].first);
}

/* Frames per scene: four scenes of a second each at 60 Hz, short enough
   for every boot of the disc. */
#define SCENE_FRAMES 60
static u32 s_framesShown, s_frameWorst;
static u64 s_frameTicks;

static void sceneChecks(void) {
  int textures = ScenesInit();
  OSReport("gx: %d textures from the disc\n", textures);
  u32 drawn = __gx_finishes, answered = 0, moved = 0;
  PADInit();
  /* A retrace since polling began, so the first frame has an answer: the
     first wait may only clear one that was already pending. */
  VIWaitForFrame();
  VIWaitForFrame();
  for (u32 frame = 0; frame < kScenes * SCENE_FRAMES; ++frame) {
    u64 start = OSGetTime();
    /* The stick moves the cube, a little past the middle of the screen at
       its rim. */
    PADStatus pad;
    f32 x = 0, y = 0;
    if (PADRead(&pad)) {
      ++answered;
      x = (f32)pad.stickX / 128;
      y = (f32)pad.stickY / 128;
      moved += pad.stickX || pad.stickY;
    }
    ScenesFrame(frame, frame / SCENE_FRAMES, x, y);
    u32 ticks = (u32)(OSGetTime() - start);
    s_frameTicks += ticks;
    if (ticks > s_frameWorst) s_frameWorst = ticks;
    ++s_framesShown;
    VIWaitForFrame();
  }
  OSReport("gx: %u frames in %u scenes, %u drawn to the end\n", s_framesShown, (u32)kScenes, __gx_finishes - drawn);
  OSReport("pad: port 0 answered %u polls, the stick off centre in %u\n", answered, moved);
}

/* CPU time per frame from the time base (40.5 MHz), in microseconds. */
static void frameTimeReport(void) {
  u32 average = s_framesShown ? (u32)(s_frameTicks / s_framesShown) : 0;
  OSReport("frame time: %u frames, average %u us, worst %u us\n", s_framesShown, average * 2 / 81,
           s_frameWorst * 2 / 81);
}

static OSThread s_workers[2];
static u8 s_stacks[2][4096] __attribute__((aligned(32)));
static volatile u32 s_finished;

static void worker(u32 id) {
  for (int step = 0; step < 3; ++step) {
    OSReport("thread %c: step %d\n", 'A' + (int)id, step);
    OSYieldThread();
  }
  ++s_finished;
}

static void threadChecks(void) {
  for (u32 i = 0; i < 2; ++i) {
    OSCreateThread(&s_workers[i], worker, i, s_stacks[i] + sizeof s_stacks[i]);
    OSResumeThread(&s_workers[i]);
  }
  u32 turns = 0;
  while (s_finished < 2) {
    ++turns;
    OSYieldThread();
  }
  OSReport("threads: both done after %u turns of main\n", turns);
}

/* The window's frames: 0x7E000000-0x7FFFFFFF in 4 KiB pages, 96 of them
   backed here. */
#define VM_FRAMES 96
static u8 s_frames[VM_FRAMES * 4096] __attribute__((aligned(4096)));

static void vmChecks(void) {
  VMSetup(0x02000000, (u32)s_frames, VM_FRAMES);
  VMSetup(0x01000000, 0, 0); /* once only */
  volatile u32* a = (volatile u32*)0x7F000000;
  volatile u32* b = (volatile u32*)0x7F003FFC;
  for (u32 i = 0; i < 1024; ++i) a[i] = i * 3;
  *b = 0xC0FFEE;
  u32 ok = 1;
  for (u32 i = 0; i < 1024; ++i) ok &= a[i] == i * 3;
  OSReport("paged window: %u faults, %u frames, data %s, %08X at 7F003FFC\n", __vm_faults, VMFramesUsed(),
           ok ? "kept" : "lost", *b);
}

/* Called by the module's prolog. */
u32 DemoModuleCallback(u32 value) {
  OSReport("main: callback from the module with %08X\n", value);
  return value ^ 0x5A5A5A5A;
}

static void moduleChecks(void) {
  extern u32 __module_base, __module_prolog;
  u32 r = LoadGameModule();
  OSReport("module: linked at %08X, prolog %08X returned %08X; paged window now %u faults\n", __module_base,
           __module_prolog, r, __vm_faults);
}

static u8 s_samples[0x8000] __attribute__((aligned(32)));
static u8 s_back[0x8000] __attribute__((aligned(32)));

static void soundChecks(void) {
  u32 greeting;
  u32 running = DSPBoot(0x80100000, 0x2000, &greeting);
  while (__dsp_mails < 1) {
  }
  OSReport("dsp: boot ROM %08X, microcode %08X, %u interrupt\n", greeting, running, __dsp_mails);
  for (u32 i = 0; i < sizeof s_samples; ++i) s_samples[i] = (u8)(i * 7 + (i >> 8));
  ARStartDMA(0, (u32)s_samples, 0x10000, sizeof s_samples);
  while (ARBusy() || __aram_irqs < 1) {
  }
  ARStartDMA(1, (u32)s_back, 0x10000, sizeof s_back);
  while (ARBusy() || __aram_irqs < 2) {
  }
  u32 same = 1;
  for (u32 i = 0; i < sizeof s_back; ++i) same &= s_back[i] == s_samples[i];
  OSReport("aram: %u bytes there and back %s, %u interrupts\n", (u32)sizeof s_back, same ? "intact" : "changed",
           __aram_irqs);
  AIStartDMA(s_samples, 5);
  /* Counted as the loop saw it: a block is 1.25 ms, so another can end
     before the DMA stops. */
  u32 played;
  while ((played = __ai_blocks) < 3) {
  }
  AIStopDMA();
  OSReport("audio: %u blocks played\n", played);
  AICountTo(480);
  while (__ai_counts < 1) {
  }
  OSReport("audio: sample counter interrupt %s\n", AIStop() >= 480 ? "at its count" : "early");
}

/* Two voices through the AX microcode for a second: a tone in ADPCM that
   loops, on the left, and a chirp in PCM16 played once, on the right. */
#define AX_FRAMES 200
static AXVoice s_voices[2];

static void axChecks(void) {
  u32 microcode = AXInit();
  AXSound tone, chirp;
  int loaded = AXLoadSound("snd/tone.adp", 0x20000, &tone) + AXLoadSound("snd/chirp.pcm", 0x40000, &chirp);
  if (loaded < 2) {
    OSReport("ax: microcode %08X, %d of 2 sounds loaded\n", microcode, loaded);
    return;
  }
  AXSetVoice(&s_voices[0], &tone, 1, 0x8000, 0);
  AXSetVoice(&s_voices[1], &chirp, 0, 0, 0x8000);
  s_voices[0].next = &s_voices[1];
  AXSetVoices(&s_voices[0]);
  u32 answered = AXPlay(AX_FRAMES);
  OSReport("ax: microcode %08X, %u of %u frames mixed; the loop %s, the one-shot %s\n", microcode, answered,
           (u32)AX_FRAMES, AXVoiceRunning(&s_voices[0]) ? "playing" : "stopped",
           AXVoiceRunning(&s_voices[1]) ? "playing" : "stopped");
}

// One instruction that the patched build of the demo (demo_patched.iso)
// changes, so that disc's code differs from this build's in this function
// alone: a 16-bit immediate keeps every address the same.
#ifndef DEMO_CODE_VALUE
#define DEMO_CODE_VALUE 0x1234
#endif
__attribute__((noinline)) u32 DemoCodeValue(void) { return DEMO_CODE_VALUE; }

int main(int argc, char** argv) {
  (void)argv;
  OSReport("demo: boot, argc %d\n", argc);
  s32 rc = BootServicesInit();
  OSReport("boot services: %d\n", rc);
  OSReport("code check: %04X\n", DemoCodeValue());
  memoryChecks();
  recordChecks();
  sceneChecks();
  interruptChecks();
  threadChecks();
  vmChecks();
  discChecks();
  cardChecks();
  soundChecks();
  axChecks();
  moduleChecks();
  frameTimeReport();
  OSReport("demo: done\n");
  return 0;
}
