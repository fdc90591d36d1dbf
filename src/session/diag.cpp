// The stall watchdog and the frame-timing report.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "runtime/cpu/tables.h"
#include "runtime/hw/vi.h"
#include "runtime/os/events.h"
#include "session/session.h"
#include "session/startup_calls.h"

namespace rt {

namespace {

// Times presented frames from two sides. diagFramePresented stamps each frame in s_lastPresent and
// adds it to s_perf, logging a report once a window has run 30 seconds. The thread from diagStart
// polls the stamp through stallPoll and logs when frames resume after a gap of a quarter second or
// more, and every 10 seconds while they do not. The stamp is atomic because both sides use it; the
// polling thread does not touch the window.
constexpr u64 kStallTb = kTbHz / 4;
constexpr u64 kStillWaitingTb = kTbHz * 10;
constexpr u64 kReportTb = kTbHz * 30;

std::atomic<u64> s_lastPresent{0};

struct PerfWindow {
  u64 windowStart = 0;
  u64 lastFrame = 0;
  u64 frames = 0;
  u64 lateFrames = 0;
  u64 longestGap = 0;
  u64 drawSum = 0;
  u64 idleAtStart = 0;
  u64 presentTicks = 0;
};
PerfWindow s_perf;

double toMs(u64 ticks) { return double(ticks) * 1000.0 / double(kTbHz); }

void startWindow(u64 now) {
  s_perf.windowStart = s_perf.lastFrame = now;
  s_perf.idleAtStart = g_idleTb;
}

}  // namespace

namespace diag {

u32 levelByte() {
  static const u32 at = gameSym("LevelByte");
  if (!at) return 0;
  u32 word = peekGuest32(at & ~3u);
  // Guest words are big-endian: an address ending in binary 01 gives a shift of 16, the second
  // byte from the top.
  return (word >> (8 * (3 - (at & 3)))) & 0xFF;
}

// Returns the milliseconds to sleep before the next poll: 20 while frames flow, 5 during a stall
// so that its end is noticed sooner.
int stallPoll(StallWatch& w, u64 now) {
  if (!w.stalled) {
    u64 last = s_lastPresent.load(std::memory_order_relaxed);
    // Zero means no frame has been presented yet, so a long start is not taken for a stall.
    if (last == 0 || now - last < kStallTb) return 20;
    w.last = w.reported = last;
    w.stalled = true;
  }
  u64 present = s_lastPresent.load(std::memory_order_relaxed);
  if (present != w.last) {
    logf("stall", "frames again after %.0f ms without a new frame (level %u)", toMs(present - w.last), levelByte());
    w.stalled = false;
    return 20;
  }
  if (now - w.reported >= kStillWaitingTb) {
    logf("stall", "still waiting: %.0f ms without a new frame (level %u)", toMs(now - w.last), levelByte());
    w.reported = now;
  }
  return 5;
}

void resetForTest() {
  s_lastPresent = 0;
  s_perf = {};
}

}  // namespace diag

void diagStart() {
  std::thread([] {
    diag::StallWatch w;
    int sleepMs = 20;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
      sleepMs = diag::stallPoll(w, tbNow());
    }
  }).detach();
}

void diagFramePresented(u32 drawCount, u64 presentTicks) {
  u64 now = tbNow();
  s_lastPresent.store(now, std::memory_order_relaxed);
  PerfWindow& p = s_perf;
  // The first frame only opens the window, as it has no gap to measure.
  if (p.windowStart == 0) return startWindow(now);
  u64 gap = now - p.lastFrame;
  p.lastFrame = now;
  p.frames += 1;
  double rate = viRate();
  u64 period = rate > 0 ? u64(double(kTbHz) / rate) : 0;
  // Late means over one and a half periods: at 60 Hz, more than about 25 ms.
  if (gap > period + period / 2) p.lateFrames += 1;
  p.longestGap = std::max(p.longestGap, gap);
  p.drawSum += drawCount;
  p.presentTicks += presentTicks;
  u64 span = now - p.windowStart;
  if (span < kReportTb) return;
  double seconds = double(span) / double(kTbHz);
  u64 frames = std::max<u64>(p.frames, 1);
  // With 12 s idle in a 30 s window this gives 60% busy.
  double busy = (1.0 - double(g_idleTb - p.idleAtStart) / double(span)) * 100.0;
  busy = std::clamp(busy, 0.0, 100.0);
  logf("perf",
       "%.0f s: %.1f fps at %.0f Hz, %llu frames over %.1f ms, longest %.0f ms, %llu draws/frame, game thread busy "
       "%.0f%% (presenting %.1f ms/frame), level %u, %s",
       seconds, double(p.frames) / seconds, rate, static_cast<unsigned long long>(p.lateFrames), 1500.0 / rate,
       toMs(p.longestGap), static_cast<unsigned long long>(p.drawSum / frames), busy,
       toMs(p.presentTicks) / double(frames), diag::levelByte(), audio::perfText().c_str());
  p.frames = p.lateFrames = p.longestGap = p.drawSum = p.idleAtStart = p.presentTicks = 0;
  startWindow(now);
}

void profilerStart() {
  const char* v = getenv("J5_PROFILE");
  if (v && *v) logf("prof", "J5_PROFILE: the sampling profiler is Windows-only");
}

}  // namespace rt
