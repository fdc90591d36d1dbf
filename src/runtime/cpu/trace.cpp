// The call trace: a ring of the last guest functions entered, and logging of
// chosen calls. The fatal and crash paths link this file, so it needs
// nothing beyond the log core: the start-up parts that touch the function
// table and guest memory live in watch.cpp.
#include "runtime/cpu/trace.h"

#include <atomic>
#include <vector>

#include "runtime/base/envparse.h"
#include "runtime/base/log.h"
#include "runtime/base/sigsafe.h"
#include "runtime/cpu/trace_env.h"

namespace rt {
namespace {

constexpr u32 kRingSize = 64;

// Written on the guest thread, read by fatal reports from any thread:
// relaxed atomics, so a concurrent report sees at worst one stale entry.
std::atomic<u32> s_ring[kRingSize];
std::atomic<u32> s_ringPos{0};

// Linked wherever something can fill the ring: the crash reports print it
// through this writer.
[[maybe_unused]] const bool s_registered = (g_safeTraceRing = writeTraceRing, true);

std::vector<u32> s_logFns;
std::vector<u32> s_logFnLr;  // 0: any caller

bool isBlank(char c) { return c == ',' || c == ' ' || c == '\t'; }

// Oldest-first indices of the last `count` entries: [first, pos).
u32 ringFirst(int count, u32 pos) {
  u32 n = count < 0 ? 0 : u32(count);
  if (n > kRingSize) n = kRingSize;
  if (n > pos) n = pos;
  return pos - n;
}

}  // namespace

void traceParseLogFns(const char* text) {
  s_logFns.clear();
  s_logFnLr.clear();
  if (!text) return;
  const char* p = text;
  while (isBlank(*p)) ++p;
  while (*p) {
    std::optional<u32> fn = parseHex(p);
    std::optional<u32> lr = 0;
    if (fn && *p == '@') {
      ++p;
      lr = parseHex(p);
    }
    if (!fn || !lr || (*p && !isBlank(*p))) {
      logf("call", "J5_LOGFN: cannot read \"%s\"; ignoring it and what follows", p);
      break;
    }
    s_logFns.push_back(*fn);
    s_logFnLr.push_back(*lr);
    while (isBlank(*p)) ++p;
  }
  if (!s_logFns.empty()) g_trace = 1;
}

void traceEnter(Ctx& ctx, u32 ea) {
  ctx.curFn = ea;
  u32 pos = s_ringPos.load(std::memory_order_relaxed);
  s_ring[pos % kRingSize].store(ea, std::memory_order_relaxed);
  s_ringPos.store(pos + 1, std::memory_order_relaxed);
  for (size_t i = 0; i < s_logFns.size(); ++i) {
    if (s_logFns[i] != ea || (s_logFnLr[i] && s_logFnLr[i] != ctx.lr)) continue;
    logf("call", "%s(r3=%08X r4=%08X r5=%08X r6=%08X r7=%08X f1=%g f2=%g f3=%g) lr=%08X r1=%08X r2=%08X r13=%08X",
         describeAddr(ea).c_str(), ctx.gpr[3], ctx.gpr[4], ctx.gpr[5], ctx.gpr[6], ctx.gpr[7], ctx.ps0[1], ctx.ps0[2],
         ctx.ps0[3], ctx.lr, ctx.gpr[1], ctx.gpr[2], ctx.gpr[13]);
    break;
  }
}

namespace {

// One "  %08X %s" line per kept entry, oldest first, built without allocating.
template <class Emit>
void ringLines(int count, Emit&& emit) {
  u32 pos = s_ringPos.load(std::memory_order_relaxed);
  for (u32 k = ringFirst(count, pos); k != pos; ++k) {
    u32 ea = s_ring[k % kRingSize].load(std::memory_order_relaxed);
    if (!ea) continue;
    SafeText line;
    const char* name = symName(ea);
    line.add("  ").hex8(ea).add(' ').add(name ? name : "").add('\n');
    emit(line);
  }
}

}  // namespace

void writeTraceRing(int fd, int count) {
  ringLines(count, [fd](const SafeText& line) { writeAll(fd, line); });
}

std::string traceRing(int count) {
  std::string out;
  u32 pos = s_ringPos.load(std::memory_order_relaxed);
  for (u32 k = ringFirst(count, pos); k != pos; ++k) {
    u32 ea = s_ring[k % kRingSize].load(std::memory_order_relaxed);
    if (!ea) continue;
    if (!out.empty()) out += " > ";
    out += describeAddr(ea);
  }
  return out;
}

}  // namespace rt
