#pragma once
// The touch controls in play: the fingers on the controls and what they
// hold, merged into the port-1 controller record once per input poll.
#include <array>
#include <vector>

#include "menu/touch/layout.h"

namespace zezedo::pad {
struct PADStatus;
}

namespace rt::gfx::touch {

using Places = std::array<Place, kTouchControls>;

struct Finger {
  u64 id = 0;
  int control = -1;  // -1: on nothing
  f32 x = 0, y = 0;
  f32 originX = 0, originY = 0;  // the floating stick's centre
  u64 downAt = 0;                // ns
  bool holdFired = false, applied = false, released = false;
};

// The control under (x, y) among 1 to 15 (hidden ones only with `all`), by
// the smallest distance over radius within 1.25 radii; -1 for none.
int hit(const Places& p, f32 x, f32 y, bool all);
// Within 2.6 radii of the stick's centre, unless the stick is hidden.
bool inStickZone(const Places& p, f32 x, f32 y);
// The D-pad's direction bits at (x, y): each direction covers 135 degrees.
u16 dpadBits(const Place& dpad, f32 x, f32 y);

// What a finger did; the places are those of this window, `w` by `h`.
// Down answers the control taken (11, 12 and 15 act at once: the caller
// sends them on).
int fingerDown(const Places& p, f32 w, f32 h, u64 id, f32 x, f32 y, u64 nowNs);
void fingerUp(u64 id, bool cancelled);
void fingerMotion(const Places& p, u64 id, f32 x, f32 y);
void dropFingers();
const std::vector<Finger>& fingers();
// The held controls into `pad` (buttons added, sticks replaced); the save
// and load holds that fired this poll in `holds` (13, 14).
void applyFingers(const Places& p, zezedo::pad::PADStatus& pad, u64 nowNs, std::vector<int>* holds);

}  // namespace rt::gfx::touch
