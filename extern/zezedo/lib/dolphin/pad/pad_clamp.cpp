// The console's stick and trigger clamps on records that were read.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "zezedo/lib/dolphin/pad/pad.hpp"

namespace {

constexpr int kTriggerMin = 30, kTriggerMax = 180;

// Shape of the octagon: max is the reach along an axis, xy the reach of each axis on the diagonal,
// min the dead zone.
struct StickClamp {
  int max, xy, min;
};
constexpr StickClamp kMainStick{72, 40, 15}, kSubStick{59, 31, 15};
constexpr int kMainRadius = 56, kSubRadius = 44, kCircleMin = 15;

// 30 and below give 0, 100 gives 70, and 180 or more gives 150.
uint8_t clamp_trigger(uint8_t t) { return t <= kTriggerMin ? 0 : uint8_t(std::min<int>(t, kTriggerMax) - kTriggerMin); }

// The octagon the console's stick gate draws.
void clamp_stick(int8_t& sx, int8_t& sy, const StickClamp& c) {
  int x = std::abs(int(sx)), y = std::abs(int(sy));  // -128 counts as 128
  const int signX = sx < 0 ? -1 : 1, signY = sy < 0 ? -1 : 1;
  if (x <= c.min && y <= c.min) {
    sx = sy = 0;
    return;
  }
  // Travel beyond the dead zone is stretched over the full reach: 127 on the main stick gives 112
  // * 72 / 112 = 72.
  x = x > c.min ? (x - c.min) * c.max / (127 - c.min) : 0;
  y = y > c.min ? (y - c.min) * c.max / (127 - c.min) : 0;
  // Measures the point against the octagon's edge. A main stick at (72, 72) gives 5184, over the
  // limit of 2880, and shrinks to (40, 40).
  const int d = x >= y ? c.xy * x + (c.max - c.xy) * y : c.xy * y + (c.max - c.xy) * x;
  if (d > c.xy * c.max) {
    x = x * c.xy * c.max / d;
    y = y * c.xy * c.max / d;
  }
  sx = int8_t(signX * x);
  sy = int8_t(signY * y);
}

int dead_zone(int v, int min) {
  if (v >= min) return v - min;
  if (v <= -min) return v + min;
  return 0;
}

void clamp_circle(int8_t& sx, int8_t& sy, int radius, int min) {
  int x = dead_zone(sx, min), y = dead_zone(sy, min);
  const int r2 = x * x + y * y;
  if (r2 > radius * radius) {
    // Shrinks along the same direction: (85, 85) has length 120, so a radius of 56 leaves (39,
    // 39).
    const int r = int(std::sqrt(double(r2)));
    x = x * radius / r;
    y = y * radius / r;
  }
  sx = int8_t(x);
  sy = int8_t(y);
}

}  // namespace

// Works in place and takes the dead zone off each time, so clamp a record once per read.
void PADClamp(PADStatus status[4]) {
  for (int p = 0; p < 4; ++p) {
    PADStatus& s = status[p];
    if (s.err != PAD_ERR_NONE) continue;
    clamp_stick(s.stickX, s.stickY, kMainStick);
    clamp_stick(s.substickX, s.substickY, kSubStick);
    s.triggerL = clamp_trigger(s.triggerL);
    s.triggerR = clamp_trigger(s.triggerR);
  }
}

void PADClampCircle(PADStatus status[4]) {
  for (int p = 0; p < 4; ++p) {
    PADStatus& s = status[p];
    if (s.err != PAD_ERR_NONE) continue;
    clamp_circle(s.stickX, s.stickY, kMainRadius, kCircleMin);
    clamp_circle(s.substickX, s.substickY, kSubRadius, kCircleMin);
    s.triggerL = clamp_trigger(s.triggerL);
    s.triggerR = clamp_trigger(s.triggerR);
  }
}
