// The fingers of play: which control each holds and the controller record
// they make.
#include "menu/touch/play.h"

#include <algorithm>
#include <cmath>

#include "zezedo/lib/input/pad/controls.hpp"

namespace rt::gfx::touch {

namespace {
// Tracks the fingers on the play controls and turns them into one controller record per poll.
// Finger events add, move and remove entries in this list, and applyFingers reads it and marks
// what the game has received. That mark lets fingerUp keep a tap that began and ended between two
// polls until it has been reported once.
std::vector<Finger> s_fingers;

// The pointer goes into the vector, so it is void after any insertion or removal.
Finger* find(u64 id) {
  for (Finger& f : s_fingers)
    if (f.id == id) return &f;
  return nullptr;
}

i8 axis(f32 v) { return i8(std::lround(127.0f * v)); }

// The offset from a centre in radii, at most one long.
void stickValue(f32 dx, f32 dy, f32 r, i8& outX, i8& outY) {
  f32 vx = r > 0 ? dx / r : 0, vy = r > 0 ? dy / r : 0;
  const f32 len = std::sqrt(vx * vx + vy * vy);
  // An offset of (30, 40) at radius 25 has length 2 and is cut to (0.6, 0.8), which gives 76 and
  // -102. Without the cut the values would overflow an i8.
  if (len > 1) {
    vx /= len;
    vy /= len;
  }
  outX = axis(vx);
  outY = axis(-vy);
}

}  // namespace

int hit(const Places& p, f32 x, f32 y, bool all) {
  int best = -1;
  f32 bestRatio = 0;
  for (int i = 1; i < kTouchControls; ++i) {
    const Place& c = p[size_t(i)];
    if ((c.hidden && !all) || c.radius <= 0) continue;
    const f32 d = std::hypot(x - c.x, y - c.y);
    if (d > 1.25f * c.radius) continue;
    const f32 ratio = d / c.radius;
    // The ratio favours large controls: 60 points from a centre of radius 100 (0.6) beats 40
    // points from one of radius 50 (0.8). A tie goes to the lower number.
    if (best < 0 || ratio < bestRatio) {
      best = i;
      bestRatio = ratio;
    }
  }
  return best;
}

bool inStickZone(const Places& p, f32 x, f32 y) {
  const Place& s = p[0];
  return !s.hidden && std::hypot(x - s.x, y - s.y) <= 2.6f * s.radius;
}

u16 dpadBits(const Place& dpad, f32 x, f32 y) {
  const f32 dx = x - dpad.x, dy = y - dpad.y;
  if (std::hypot(dx, dy) <= 0.25f * dpad.radius) return 0;
  const double a = std::atan2(-double(dy), double(dx));
  constexpr double kPi = 3.14159265358979323846;
  constexpr struct {
    double angle;
    u16 bit;
  } kDirs[4] = {{0, 0x0002}, {kPi / 2, 0x0008}, {kPi, 0x0001}, {-kPi / 2, 0x0004}};
  u16 bits = 0;
  // 1.1780972 is 67.5 degrees, so neighbours overlap into diagonals: 30 degrees sets right and up,
  // 20 degrees only right. The remainder wraps the difference, so -170 degrees is 10 from left.
  for (const auto& d : kDirs)
    if (std::fabs(std::remainder(a - d.angle, 2 * kPi)) < 1.1780972) bits |= d.bit;
  return bits;
}

int fingerDown(const Places& p, f32 w, f32 h, u64 id, f32 x, f32 y, u64 nowNs) {
  Finger f;
  f.id = id;
  f.control = hit(p, x, y, false);
  f.x = x;
  f.y = y;
  f.downAt = nowNs;
  if (f.control == 15) {
    dropFingers();
    return 15;
  }
  if (f.control < 0 && inStickZone(p, x, y)) {
    // Keeps the floating centre off the window's edges: with radius 100, a touch at x = 10 gets
    // its centre at 60 and starts half left. The inner max keeps the clamp's bounds in order in a
    // tiny window.
    const f32 keep = 0.6f * p[0].radius;
    f.control = 0;
    f.originX = std::clamp(x, keep, std::max(keep, w - keep));
    f.originY = std::clamp(y, keep, std::max(keep, h - keep));
  }
  if (Finger* old = find(id))
    *old = f;
  else
    s_fingers.push_back(f);
  return f.control;
}

void fingerUp(u64 id, bool cancelled) {
  Finger* f = find(id);
  if (!f) return;
  // Even the shortest tap reaches the game for one poll.
  if (!cancelled && !f->applied && f->control >= 2 && f->control <= 10) {
    // The entry stays in the list until applyFingers has reported it and erases it.
    f->released = true;
    return;
  }
  s_fingers.erase(s_fingers.begin() + (f - s_fingers.data()));
}

void fingerMotion(const Places& p, u64 id, f32 x, f32 y) {
  Finger* f = find(id);
  if (!f) return;
  f->x = x;
  f->y = y;
  // A finger that has slid off holds -1 and stops here too, so it takes no new button until it is
  // pressed again.
  if (f->control < 3 || f->control > 9) return;
  // A thumb slides between the face and shoulder buttons, or off them all.
  const int h = hit(p, x, y, false);
  if (h == -1 || (h >= 3 && h <= 9)) f->control = h;
}

void dropFingers() { s_fingers.clear(); }

const std::vector<Finger>& fingers() { return s_fingers; }

void applyFingers(const Places& p, zezedo::pad::PADStatus& pad, u64 nowNs, std::vector<int>* holds) {
  pad.err = 0;
  for (Finger& f : s_fingers) {
    const int c = f.control;
    if (c == 0) {
      stickValue(f.x - f.originX, f.y - f.originY, p[0].radius, pad.stickX, pad.stickY);
    } else if (c == 1) {
      stickValue(f.x - p[1].x, f.y - p[1].y, p[1].radius, pad.substickX, pad.substickY);
    } else if (c == 2) {
      pad.button |= dpadBits(p[2], f.x, f.y);
    } else if ((c >= 3 && c <= 12) || c == 15) {
      pad.button |= kDefs[c].mask;
      if (c == 8) pad.triggerL = 255;
      if (c == 9) pad.triggerR = 255;
    } else if ((c == 13 || c == 14) && !f.holdFired && double(nowNs - f.downAt) * 1e-9 >= 0.5) {
      f.holdFired = true;
      if (holds) holds->push_back(c);
    }
    // Tells fingerUp that a poll has seen this press, so the lift can remove it at once.
    f.applied = true;
  }
  std::erase_if(s_fingers, [](const Finger& f) { return f.released; });
}

}  // namespace rt::gfx::touch
