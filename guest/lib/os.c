/* The OS services the demo boots with: the exception handler table, the
   interrupt dispatcher, video retrace and the disc interface. */
#include "os.h"

#define VI_DI0 0xCC002030
#define DI_BASE 0xCC006000
#define PI_RESET 0xCC003024

/* The OS's low-memory words: current context, and the handler table the
   exception vectors jump through. */
#define OS_CURRENT_CONTEXT 0x800000D4
#define OS_HANDLER_TABLE 0x80003000

volatile u32 __retraces;
volatile u32 __decrementers;
volatile u32 __disc_irqs;
static u32 s_bootContext[0x2C8 / 4] __attribute__((aligned(8)));
static u32 s_decPeriod;

static void externalInterrupt(void) {
  u32 cause = REG32(PI_CAUSE) & REG32(PI_MASK);
  if (cause & PI_VI) {
    REG16(VI_DI0) = REG16(VI_DI0) & 0x7FFF;
    ++__retraces;
  }
  if (cause & PI_DI) {
    REG32(DI_BASE) = REG32(DI_BASE) | 0x10;
    ++__disc_irqs;
  }
  if (cause & PI_DSP) __DSPInterrupt();
  if (cause & PI_AI) __AIInterrupt();
}

void OSLoadContext(u32* context) __attribute__((noreturn));

/* Called by the exception vectors with the exception number and the
   interrupted context, which it loads again at the end. */
void __OSDispatchException(u32 exception, u32* context) {
  if (exception == 4) {
    externalInterrupt();
  } else if (exception == 2) {
    VMPageHandler(exception, context);
  } else if (exception == 8) {
    ++__decrementers;
    if (__decrementers < 3) __set_dec(s_decPeriod);
  } else {
    OSPanic("os.c", __LINE__, "unexpected exception %u", exception);
  }
  OSLoadContext(context);
}

void OSInit(void) {
  REG32(OS_CURRENT_CONTEXT) = (u32)s_bootContext;
  __OSThreadInit(s_bootContext);
  for (u32 i = 0; i < 16; ++i) REG32(OS_HANDLER_TABLE + 4 * i) = (u32)__OSDispatchException;
  REG32(PI_MASK) = 0;
  /* 40.5 MHz / 1000: three decrementer interrupts a millisecond apart. */
  s_decPeriod = 40500;
  __set_dec(s_decPeriod);
}

void VIInit(void) {
  REG16(VI_DI0) = 0x1000;
  REG16(VI_DI0 + 2) = 1;
  REG32(PI_MASK) = REG32(PI_MASK) | PI_VI;
}

u64 OSGetTime(void) {
  u32 hi, lo, again;
  do {
    __asm__ volatile("mftbu %0" : "=r"(hi));
    __asm__ volatile("mftb %0" : "=r"(lo));
    __asm__ volatile("mftbu %0" : "=r"(again));
  } while (hi != again);
  return (u64)hi << 32 | lo;
}

void VIWaitForRetrace(void) {
  u32 now = __retraces;
  while (__retraces == now) {
  }
}

int DVDReadRaw(void* dst, u32 len, u32 offset) {
  if (((u32)dst & 31) || (len & 31) || (offset & 3)) return -1;
  volatile u32* di = (volatile u32*)DI_BASE;
  di[0] = 0x10; /* clear an old transfer-complete */
  di[2] = 0xA8000000;
  di[3] = offset >> 2;
  di[4] = len;
  di[5] = (u32)dst & 0x3FFFFFFF;
  di[6] = len;
  di[7] = 3;
  while (di[7] & 1) {
  }
  di[0] = 0x10;
  return 0;
}

/* The file table: 12-byte entries (type and name offset, offset or parent,
   length or end), the names after them. */
/* Booted without the disc's boot code (an emulator starting the DOL
   alone), nothing has put the file table in memory: read it from the
   disc, where the header says it is. */
static u32 s_fst[2048] __attribute__((aligned(32)));
static const u32* fileTable(void) {
  const u32* fst = *(const u32**)0x80000038;
  if (fst) return fst;
  static int loaded;
  if (loaded) return s_fst;
  static u32 head[8] __attribute__((aligned(32)));
  /* The drive reports the disc as newly inserted until its error is
     asked for and the disc's ID read, as the boot code would. */
  volatile u32* di = (volatile u32*)DI_BASE;
  REG32(PI_RESET) = (REG32(PI_RESET) & ~4u) | 1;
  for (volatile int i = 0; i < 1000; ++i) {
  }
  REG32(PI_RESET) = REG32(PI_RESET) | 5;
  di[0] = 0x10;
  di[2] = 0xE0000000;
  di[7] = 1;
  while (di[7] & 1) {
  }
  di[0] = 0x10;
  di[2] = 0xA8000040;
  di[3] = 0;
  di[4] = 32;
  di[5] = (u32)head & 0x3FFFFFFF;
  di[6] = 32;
  di[7] = 3;
  while (di[7] & 1) {
  }
  di[0] = 0x10;
  if (DVDReadRaw(head, 32, 0x420)) return 0;
  u32 offset = head[1], size = head[2];
  if (size == 0 || size > sizeof s_fst || (offset & 3)) return 0;
  if (DVDReadRaw(s_fst, (size + 31) & ~31u, offset)) return 0;
  loaded = 1;
  return s_fst;
}

int DVDOpen(const char* path, DVDFile* file) {
  const u32* fst = fileTable();
  if (!fst) return 0;
  u32 end = fst[2];
  const char* names = (const char*)(fst + end * 3);
  u32 i = 1;
  while (*path) {
    const char* seg = path;
    while (*path && *path != '/') ++path;
    u32 n = path - seg;
    int last = *path == 0;
    if (!last) ++path;
    for (;;) {
      if (i >= end) return 0;
      const u32* e = fst + i * 3;
      const char* name = names + (e[0] & 0xFFFFFF);
      int isDir = (e[0] >> 24) != 0;
      u32 k = 0;
      while (k < n && name[k] == seg[k]) ++k;
      if (k == n && name[n] == 0 && isDir != last) {
        if (last) {
          file->offset = e[1];
          file->length = e[2];
          return 1;
        }
        end = e[2];
        ++i;
        break;
      }
      i = isDir ? e[2] : i + 1;
    }
  }
  return 0;
}

/* Only the last report of the run. */
void __exit_report(int status) { OSReport("demo: exit %d\n", status); }
