// The per-retrace hook with its debugging aids, the guest thread list and
// the debug watchdog.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/trace.h"
#include "runtime/cpu/vm.h"
#include "runtime/hw/frame_calls.h"
#include "runtime/hw/gx_fifo.h"
#include "runtime/hw/vi.h"
#include "runtime/os/events.h"
#include "runtime/os/safepoint.h"
#include "session/session.h"
#include "session/startup_calls.h"

namespace rt {

// viFrameHook raises this before its other work, so the first retrace is number 1, the number that
// J5_MEM_DUMP entries are compared with.
u32 s_frames = 0;

namespace {

const char* envText(const char* name) { return getenv(name); }

// Held in a static by viFrameHook, so the environment is read once, at the first retrace; a
// variable set later has no effect. The text members point into the environment itself, not at
// copies.
struct Switches {
  bool noGfx = envFlag("J5_NO_GFX");
  bool gxLog = envFlag("J5_GX_LOG");
  const char* watchPtr = envText("J5_WATCH_PTR");
  const char* memDump = envText("J5_MEM_DUMP");
  const char* peek = envText("J5_PEEK");
  // Text that is no number becomes 0 through atoi, which the hook takes as "no peeks".
  int peekEvery = envText("J5_PEEK_EVERY") ? atoi(envText("J5_PEEK_EVERY")) : 30;
};

bool inWindow(u32 ea) { return ea >= kVmBase && ea - kVmBase < kVmPages * 4096u; }

// Compares `len` with the room left rather than adding it to `addr`, as that sum could wrap at 32
// bits and look small. At 81FFFFF0 the room is 0x10 bytes: a length of 0x10 fits, 0x14 does not.
bool dumpFits(u32 addr, u32 len) {
  if (inWindow(addr)) return len <= kVmBase + kVmPages * 4096u - addr;
  // Dropping the top three bits folds the mirrors together: 80001000 and C0001000 both give
  // 00001000.
  u32 phys = addr & 0x1FFFFFFF;
  return phys < kMem1Size && len <= kMem1Size - phys;
}

// The defaults cover the 32 bytes just in front of the pointer's target. `from` is in log seconds,
// and `last` is the pointer value seen at the previous look.
struct PtrWatch {
  u32 at = 0;
  int32_t off = -32;
  u32 len = 32;
  double from = 0;
  u32 last = 0;
};

// Reads "address[,offset[,length[,seconds]]]", the first three in hex and the last in decimal; a
// field left out keeps its default. "80001000,-20,40,5" watches 64 bytes from 32 before the
// target, starting at 5 seconds.
void parseWatch(PtrWatch& w, const char* text) {
  char* end = nullptr;
  w.at = u32(strtoul(text, &end, 16));
  if (*end != ',') return;
  w.off = int32_t(strtol(end + 1, &end, 16));
  if (*end != ',') return;
  w.len = u32(strtoul(end + 1, &end, 16));
  if (*end != ',') return;
  w.from = strtod(end + 1, &end);
}

void pointerWatch(PtrWatch& w, const char* text) {
  if (w.at == 0) parseWatch(w, text);
  if (w.at == 0) return;
  // Until `from` is reached the pointer counts as null, which equals the initial `last`, so
  // nothing is set or logged early.
  u32 ptr = logSeconds() >= w.from ? peekGuest32(w.at) : 0;
  if (ptr == w.last) return;
  w.last = ptr;
  if (ptr)
    watchSet(ptr + u32(w.off), w.len);
  else
    watchSet(0, 0);
  // The header is the eight words in front of the target, whatever offset and length are being
  // watched.
  u32 h[8];
  for (int i = 0; i < 8; ++i) h[i] = peekGuest32(ptr - 32 + 4 * i);
  logf("watch", "%08X now points to %08X: watching %08X+%X (header %08X %08X %08X %08X %08X %08X %08X %08X)", w.at, ptr,
       ptr + u32(w.off), w.len, h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7]);
}

void writeDump(const char* name, const void* data, size_t len) {
  FILE* f = fopen(name, "wb");
  // No folder is made here: without a "build" folder in the working directory the open fails and
  // the dump is skipped with no log line.
  if (!f) return;
  fwrite(data, 1, len, f);
  fclose(f);
  logf("dump", "wrote %s", name);
}

// Entries are "frame,address,length", with the frame in decimal and the rest in hex;
// "1,80001000,10" dumps 16 bytes at retrace 1. The text is parsed again at each retrace, and an
// entry cut short ends the parsing.
void memDumps(const char* text) {
  const char* p = text;
  while (*p) {
    char* end = nullptr;
    unsigned long frame = strtoul(p, &end, 10);
    if (!*end) break;
    u32 addr = u32(strtoul(end + 1, &end, 16));
    if (!*end) break;
    u32 len = u32(strtoul(end + 1, &end, 16));
    bool last = !*end;
    // Moved on before any work, so the refusal below can `continue` without reading the same entry
    // again.
    p = last ? end : end + 1;
    if (frame == s_frames) {
      char name[64];
      // A mistyped length must not ask for gigabytes: the range has to hold it.
      if (!dumpFits(addr, len)) {
        logf("dump", "J5_MEM_DUMP: %X bytes at %08X run past the end of %s; not dumped", len, addr,
             inWindow(addr) ? "the paged window" : "main memory");
        if (last) break;
        continue;
      }
      if (inWindow(addr)) {
        // The window is read a word at a time, so the length is rounded down to a multiple of 4:
        // 0x13 gives 0x10 bytes.
        std::vector<u8> buf(len & ~3u);
        for (u32 i = 0; i < buf.size(); i += 4) {
          u32 v = peekGuest32(addr + i);
          // The word arrives as a host number; storing the high byte first puts the file in guest
          // byte order.
          buf[i] = u8(v >> 24), buf[i + 1] = u8(v >> 16), buf[i + 2] = u8(v >> 8), buf[i + 3] = u8(v);
        }
        snprintf(name, sizeof name, "build/mem_%u_%08X.bin", unsigned(frame), addr);
        writeDump(name, buf.data(), buf.size());
      } else {
        u32 phys = addr & 0x1FFFFFFF;
        const u8* bytes = g_base ? physPtr(phys, len) : nullptr;
        if (bytes) {
          // Main memory dumps are named by physical address, so 80001000 at retrace 1 becomes
          // mem_1_00001000.bin; window dumps keep the guest address.
          snprintf(name, sizeof name, "build/mem_%u_%08X.bin", unsigned(frame), phys);
          writeDump(name, bytes, len);
        }
      }
    }
    if (last) break;
  }
}

// Entries are "address[:count]", both in hex, with the count in bytes and 4 when left out.
// "80001000:24" is 36 bytes, printed as nine words.
void peeks(const char* text) {
  const char* p = text;
  while (*p) {
    char* end = nullptr;
    u32 addr = u32(strtoul(p, &end, 16));
    u32 count = 4;
    if (*end == ':') count = u32(strtoul(end + 1, &end, 16));
    // A mistyped count must not ask for gigabytes: the range has to hold it.
    if (!dumpFits(addr, count)) {
      logf("peek", "J5_PEEK: %X bytes at %08X run past the end of %s; not read", count, addr,
           inWindow(addr) ? "the paged window" : "main memory");
      if (!*end) break;
      p = end + 1;
      continue;
    }
    std::string joined;
    // The counter is 64 bits wide because a 32-bit one could step from FFFFFFFC to 0 and never
    // reach a count near the top of the range.
    for (u64 d = 0; d < count; d += 4) {
      char word[16];
      snprintf(word, sizeof word, "%s%08X", d == 0 ? "" : d % 32 == 0 ? " | " : " ", peekGuest32(addr + u32(d)));
      joined += word;
    }
    logf("peek", "v%u %08X: %s", s_frames, addr, joined.c_str());
    if (!*end) break;
    p = end + 1;
  }
}

void gxLines() {
  const GxStats* g = gxStats();
  auto ull = [](u64 v) { return static_cast<unsigned long long>(v); };
  logf("gx", "vblank %u, presented %llu: fifo %llu bytes, %llu draws, %llu verts, %llu BP, %llu XF, %llu CP, %llu DL",
       s_frames, ull(gfx::frames()), ull(g->bytes), ull(g->draws), ull(g->verts), ull(g->bp), ull(g->xf), ull(g->cp),
       ull(g->dl));
  logf("gx", "%s", gfx::stats().c_str());
  // The sum covers the 60 retraces between two calls, hence the division by 60: ticks worth 0.12 s
  // in total print as 2.00 ms.
  logf("gx", "retrace lateness: avg %.2f ms, max %.2f ms", double(g_viLateSumTb) * 1000.0 / 60.0 / double(kTbHz),
       double(g_viLateMaxTb) * 1000.0 / double(kTbHz));
  // Cleared after printing, so each report covers its own interval only.
  g_viLateSumTb = g_viLateMaxTb = 0;
  logf("gx", "safepoints %llu, timer flags %llu, idle waits %llu", ull(g_safepoints), ull(g_timerFlags.load()),
       ull(g_idleWaits));
  g_safepoints = 0;
  g_timerFlags = 0;
  g_idleWaits = 0;
  logf("gx", "dsp: %s", (axDspActive() ? axDspStats() : musyxDspStats()).c_str());
}

const char* stateName(u32 state) {
  switch (state) {
    case 1:
      return "ready";
    case 2:
      return "running";
    case 4:
      return "waiting";
    case 8:
      return "moribund";
    default:
      return "?";
  }
}

}  // namespace

void viFrameHook() {
  static const Switches sw;
  static PtrWatch watch;
  s_frames += 1;
  // One of the two runs at each retrace: gfx::vblank polls the input itself, and without graphics
  // the poll has to be made directly.
  if (sw.noGfx)
    input::poll();
  else
    gfx::vblank();
  state::scriptTick();
  if (s_frames % 120 == 0) vmAramReport();
  if (sw.watchPtr) pointerWatch(watch, sw.watchPtr);
  if (sw.memDump && *sw.memDump) memDumps(sw.memDump);
  // The zero test must stand before the modulo, which would otherwise divide by zero.
  if (sw.peek && sw.peekEvery != 0 && s_frames % u32(sw.peekEvery) == 0) peeks(sw.peek);
  if (sw.gxLog && s_frames % 60 == 0) gxLines();
}

// Follows the guest's thread list from the pointer at 800000DC through the link at 0x2FC. The cap
// of 32 ends the walk when the links form a loop.
void dumpThreads() {
  u32 t = peekGuest32(0x800000DC);
  for (int n = 0; t && n < 32; ++n) {
    // The state is the upper half of the word: 00020000 gives 2, "running".
    u32 state = peekGuest32(t + 0x2C8) >> 16;
    std::string stack;
    u32 sp = peekGuest32(t + 0x004);
    for (int i = 0; i < 10; ++i) {
      // The word at `sp` leads to the caller's frame, whose return address lies 4 bytes in. With
      // 80030100 stored at 80030000, the address is read from 80030104. A zero in either place
      // ends the trace, as does the tenth entry.
      u32 back = peekGuest32(sp);
      if (!back) break;
      u32 lr = peekGuest32(back + 4);
      if (!lr) break;
      char word[16];
      snprintf(word, sizeof word, " %08X", lr);
      stack += word;
      sp = back;
    }
    logf("thread", "%08X %-8s prio %2u waits on %08X ctx lr %08X srr0 %08X | stack:%s", t, stateName(state),
         peekGuest32(t + 0x2D0), peekGuest32(t + 0x2DC), peekGuest32(t + 0x084), peekGuest32(t + 0x198), stack.c_str());
    t = peekGuest32(t + 0x2FC);
  }
}

void debugWatchdogStart(int seconds) {
  // `seconds` is captured by value because the thread outlives this call. The sleep comes first,
  // so the first report is one interval after the start.
  std::thread([seconds] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      logf("watch", "%s", traceRing(12).c_str());
      dumpThreads();
    }
  }).detach();
}

}  // namespace rt
