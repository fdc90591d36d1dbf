#pragma once
// The game clock: monotonic, running at an adjustable rate, standing still
// while any pause reason is set.
#include <chrono>
#include <cstdint>

namespace zezedo::time {

struct native_clock {
  using rep = int64_t;
  using period = std::nano;
  using duration = std::chrono::duration<rep, period>;
  using time_point = std::chrono::time_point<native_clock>;
  static constexpr bool is_steady = true;
  static time_point now();
};

struct game_clock {
  using rep = int64_t;
  using period = std::nano;
  using duration = std::chrono::duration<rep, period>;
  using time_point = std::chrono::time_point<game_clock>;
  static constexpr bool is_steady = true;
  static time_point now();
};

// Capped at 16; negative, infinite and NaN values are ignored; 0 stops the
// clock without pausing it.
void set_scale(float scale);
float scale();

namespace internal {

enum PauseReason : uint32_t {
  WindowPaused = 1,
  SurfaceNotReady = 2,
  Minimized = 4,
};

void set_pause_reason(PauseReason reason, bool paused);
uint32_t pause_mask();
// Null restores the steady clock. Resets the clock state.
void set_now_function(native_clock::time_point (*now)());
void reset();

}  // namespace internal
}  // namespace zezedo::time
