#include "mods/codepatch_internal.h"
#include "runtime/base/timebase.h"
#include "runtime/cpu/interp.h"

namespace rt::codepatch {

namespace {
// Only one outermost run in this many reads the time base; the estimate
// scales by it.
constexpr u64 kTimedEvery = 16;
}  // namespace

// Kept here so a program that only calls changed functions does not pull in
// the rest of the check.
RunStats& runStats() {
  static RunStats s;
  return s;
}

bool runChanged(Ctx& ctx, u32 ea, u32 index) {
  RunStats& s = runStats();
  if (index < s.calls.size()) ++s.calls[index];
  const bool timed = s.depth == 0 && ++s.outer % kTimedEvery == 0;
  const u64 start = timed ? tbNow() : 0;
  ++s.depth;
  interpretFunction(ctx, ea);
  --s.depth;
  if (timed) s.ticks += kTimedEvery * (tbNow() - start);
  return true;
}

}  // namespace rt::codepatch
