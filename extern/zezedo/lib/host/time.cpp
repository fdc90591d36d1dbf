/*
 * Derives game time from native time as a pair of bases plus the scaled nanoseconds since, so
 * nothing has to tick. A change of rate or pause first rebases the pair, then stores the new
 * value, which keeps the time shown continuous. One state, built on first use, is shared between
 * threads: readers take its mutex shared, writers exclusive.
 */
#include "zezedo/lib/host/time.hpp"

#include <atomic>
#include <cmath>
#include <mutex>
#include <shared_mutex>

namespace zezedo::time {
namespace {

native_clock::time_point steady_now() {
  return native_clock::time_point(
      std::chrono::duration_cast<native_clock::duration>(std::chrono::steady_clock::now().time_since_epoch()));
}

std::atomic<native_clock::time_point (*)()> s_nativeNow{steady_now};

struct ClockState {
  std::shared_mutex mutex;
  native_clock::time_point nativeBase = native_clock::now();
  game_clock::time_point gameBase{};
  double scale = 1.0;
  uint32_t pauseMask = 0;
};

ClockState& clockState() {
  static ClockState state;
  return state;
}

// The caller holds the lock, shared or exclusive.
game_clock::time_point game_now_locked(const ClockState& s, native_clock::time_point native) {
  // While stopped, the native time is ignored, and a later rebase moves nativeBase past the
  // stopped span so that it is not counted.
  if (s.pauseMask != 0 || s.scale == 0.0) return s.gameBase;
  const double elapsed = double((native - s.nativeBase).count());
  // With gameBase 10 s, scale 2 and 3 s of native time since nativeBase, this gives 16 s.
  return s.gameBase + game_clock::duration(int64_t(s.scale * elapsed));
}

// From now on the clock advances from the time it shows at this instant.
void rebase_locked(ClockState& s) {
  const native_clock::time_point native = native_clock::now();
  s.gameBase = game_now_locked(s, native);
  s.nativeBase = native;
}

}  // namespace

native_clock::time_point native_clock::now() { return s_nativeNow.load(std::memory_order_acquire)(); }

game_clock::time_point game_clock::now() {
  ClockState& s = clockState();
  std::shared_lock lock(s.mutex);
  // Native time is read under the lock; taken earlier, it could precede a nativeBase set by
  // another thread.
  return game_now_locked(s, native_clock::now());
}

void set_scale(float value) {
  if (std::isnan(value) || std::isinf(value) || (value < 0.0f)) return;
  const double capped = value > 16.0f ? 16.0 : double(value);
  ClockState& s = clockState();
  std::unique_lock lock(s.mutex);
  if (capped == s.scale) return;
  rebase_locked(s);
  s.scale = capped;
}

float scale() {
  ClockState& s = clockState();
  std::shared_lock lock(s.mutex);
  return float(s.scale);
}

namespace internal {

void set_pause_reason(PauseReason reason, bool paused) {
  ClockState& s = clockState();
  std::unique_lock lock(s.mutex);
  const bool isSet = (s.pauseMask & reason) != 0;
  if (paused == isSet) return;
  rebase_locked(s);
  if (paused)
    s.pauseMask |= reason;
  else
    s.pauseMask &= ~uint32_t(reason);
}

uint32_t pause_mask() {
  ClockState& s = clockState();
  std::shared_lock lock(s.mutex);
  return s.pauseMask;
}

void set_now_function(native_clock::time_point (*now)()) {
  // Stored first, so that reset takes nativeBase from the new source.
  s_nativeNow.store(now ? now : steady_now);
  reset();
}

void reset() {
  ClockState& s = clockState();
  std::unique_lock lock(s.mutex);
  s.nativeBase = native_clock::now();
  s.gameBase = {};
  s.scale = 1.0;
  s.pauseMask = 0;
}

}  // namespace internal
}  // namespace zezedo::time
