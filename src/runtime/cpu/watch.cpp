// The store watch: logs guest stores, and host writes into guest memory,
// that touch an address range or write a value in a range. Also the
// start-up of both debugging aids.
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "runtime/base/envparse.h"
#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "runtime/cpu/current.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"
#include "runtime/cpu/trace.h"
#include "runtime/cpu/trace_env.h"

namespace rt {

// Matches memory writes against two independent half-open ranges, one of addresses and one of
// stored values, and logs hits with the running function. debugInit clears the state and fills the
// ranges from the environment, while watchSet replaces the address range at run time. watchStore
// judges one guest store, and watchHost judges a block that host code put into guest memory.
// Bounds left at zero match nothing, so one watch can be armed without the other.
u8 g_watch = 0;

namespace {

constexpr u32 kValueLogCap = 200;
constexpr u32 kValueBacktraceCap = 20;
constexpr u32 kHostLogCap = 50;
// Value matches consider stores below the hardware registers only.
constexpr u32 kValueEaLimit = 0xCC000000;

u32 s_watchLo = 0, s_watchHi = 0;
u32 s_watchValLo = 0, s_watchValHi = 0;
double s_watchValFrom = 0;
u32 s_watchValMinAddr = 0;

u32 s_valueLogs = 0;
// Host writes may come from another thread than the guest's.
std::atomic<u32> s_hostLogs{0};
int s_btLeft = -1;  // backtraces left for address hits; -1 until J5_WATCH_BT is read
bool s_valSeen = false;
u64 s_valFirstTb = 0;

// Guest words are big-endian, so the bytes 12 34 56 78 come back as 0x12345678. memcpy also allows
// an unaligned p.
u32 bigWord(const u8* p) {
  u32 v;
  memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

// Upper bound of [lo, lo + len), kept from wrapping past the top.
u32 rangeEnd(u32 lo, u32 len) { return len > 0xFFFFFFFFu - lo ? 0xFFFFFFFFu : lo + len; }

void parseWatch(const char* text) {
  const char* p = text;
  std::optional<u32> lo = parseHex(p);
  // Without a length one word is watched: 80001000 gives 0x80001000 up to, not including,
  // 0x80001004.
  std::optional<u32> len = 4;
  if (lo && *p == ',') {
    ++p;
    len = parseHex(p);
  }
  if (!lo || !len || *p) {
    logf("watch", "J5_WATCH: cannot read \"%s\" (address[,length] in hexadecimal); no watch", text);
    return;
  }
  s_watchLo = *lo;
  s_watchHi = rangeEnd(*lo, *len);
  g_watch = 1;
}

void parseWatchValue(const char* text) {
  const char* p = text;
  std::optional<u32> lo = parseHex(p);
  std::optional<u32> hi;
  double from = 0;
  std::optional<u32> minAddr = 0;
  // A lone lo matches that single value: 10 gives the range [0x10, 0x11).
  if (lo) hi = rangeEnd(*lo, 1);
  if (lo && *p == ',') {
    ++p;
    hi = parseHex(p);
    if (hi && *p == ',') {
      ++p;
      char* end = nullptr;
      from = strtod(p, &end);
      // No number after the comma: dropping hi makes the check below reject the whole text.
      if (end == p) hi.reset();
      p = end;
      if (hi && *p == ',') {
        ++p;
        minAddr = parseHex(p);
      }
    }
  }
  if (!lo || !hi || !minAddr || *p) {
    logf("watch", "J5_WATCH_VALUE: cannot read \"%s\" (lo[,hi[,seconds[,min address]]]); no value watch", text);
    return;
  }
  s_watchValLo = *lo;
  s_watchValHi = *hi;
  s_watchValFrom = from;
  s_watchValMinAddr = *minAddr;
  g_watch = 1;
}

const char* switchValue(const char* name) { return envFlag(name) ? getenv(name) : nullptr; }

std::string curFnText() { return describeAddr(curCtx().curFn); }

}  // namespace

void debugInit() {
  s_watchLo = s_watchHi = 0;
  s_watchValLo = s_watchValHi = 0;
  s_watchValFrom = 0;
  s_watchValMinAddr = 0;
  s_valueLogs = 0;
  s_hostLogs.store(0, std::memory_order_relaxed);
  s_btLeft = -1;
  s_valSeen = false;
  g_watch = 0;
  traceParseLogFns(switchValue("J5_LOGFN"));
  if (const char* v = switchValue("J5_WATCH")) parseWatch(v);
  if (const char* v = switchValue("J5_WATCH_VALUE")) parseWatchValue(v);
}

void traceFlagsApply() {
  if (!g_trace) return;
  for (u32 i = 0; i < g_funcCount; ++i) g_fnFlags[i] |= kFnTrace;
}

void watchSet(u32 addr, u32 len) {
  s_watchLo = addr;
  s_watchHi = rangeEnd(addr, len);
  g_watch = len != 0;
}

void watchStore(u32 ea, u32 value, u32 size) {
  // Cheap comparisons come first, so the time base is read for matching stores alone.
  if (size == 4 && value >= s_watchValLo && ea < kValueEaLimit && value < s_watchValHi && ea >= s_watchValMinAddr) {
    u64 now = tbNow();
    if (!s_valSeen) {
      s_valSeen = true;
      s_valFirstTb = now;
    }
    // The delay runs from the first matching store, not from program start. With 2.5 seconds,
    // matches in the first 2.5 seconds are neither logged nor counted towards the cap.
    if (s_valueLogs < kValueLogCap && double(now - s_valFirstTb) / double(kTbHz) >= s_watchValFrom) {
      Ctx& ctx = curCtx();
      bool withBt = s_valueLogs < kValueBacktraceCap;
      std::string bt = withBt ? guestBacktrace() : std::string();
      logf("watch", "value store %08X = %08X in %s (lr %08X)%s%s", ea, value, curFnText().c_str(), ctx.lr,
           withBt ? " " : "", bt.c_str());
      ++s_valueLogs;
    }
  }
  // Overlap test: a 4-byte store at 0x80000FFE ends at 0x80001002 and so hits a range that starts
  // at 0x80001000.
  if (ea + size > s_watchLo && ea < s_watchHi) {
    Ctx& ctx = curCtx();
    logf("watch", "store%u %08X = %08X in %s (lr %08X)", size * 8, ea, value, curFnText().c_str(), ctx.lr);
    if (s_btLeft < 0) {
      const char* v = getenv("J5_WATCH_BT");
      s_btLeft = v ? atoi(v) : 0;
      if (s_btLeft < 0) s_btLeft = 0;
    }
    if (s_btLeft > 0) {
      --s_btLeft;
      logf("watch", "  r1 %08X %s", ctx.gpr[1], guestBacktrace().c_str());
    }
  }
}

// The value scan reads guest memory itself, so call this after the bytes are in place, as
// aramTransfer does.
void watchHost(u32 addr, u32 len, const char* who) {
  if (!g_watch) return;
  u32 phys = addr & 0x1FFFFFFC;
  if (s_watchValLo < s_watchValHi && len >= 4) {
    if (const u8* p = physPtr(phys, len)) {
      for (u32 i = 0; i + 4 <= len; i += 4) {
        if (s_hostLogs.load(std::memory_order_relaxed) >= kHostLogCap) break;
        u32 v = bigWord(p + i);
        // Physical addresses are lifted to 0x80000000 so that the minimum address means the same
        // as for guest stores: physical 0x00400000 is compared as 0x80400000.
        if (v < s_watchValLo || v >= s_watchValHi || ((phys + i) | 0x80000000u) < s_watchValMinAddr) continue;
        s_hostLogs.fetch_add(1, std::memory_order_relaxed);
        logf("watch", "%s wrote %08X at %08X (in %s)", who, v, phys + i, curFnText().c_str());
      }
    }
  }
  // Comparing without the top three bits lets 0x80001000 and 0xC0001000 name the same byte.
  u32 a = addr & 0x1FFFFFFF;
  u32 w = s_watchLo & 0x1FFFFFFF;
  u64 wEnd = u64(w) + (s_watchHi - s_watchLo);
  if (s_watchLo < s_watchHi && a < wEnd && u64(a) + len > w) {
    // The word shown is the first one of the watched range, even if the write touched a later
    // part.
    const u8* p = physPtr(w, 4);
    u32 word = p ? bigWord(p) : 0;
    logf("watch", "%s writes %08X+%X; watched word now %08X (in %s)", who, a, len, word, curFnText().c_str());
  }
}

}  // namespace rt
