#pragma once
// What the retrace calls once per frame in other pieces, in the order the
// retrace calls them (after the pads poll and the card flush).
#include "runtime/base/types.h"

namespace rt {

namespace mods {
// Runs the enabled cheat codes once.
void codesFrame();
}  // namespace mods

// Tracks the game's state once per retrace.
void gameStateTick();

namespace ra {
// The achievements client's per-retrace pump.
void frame();
}  // namespace ra

// The session's per-retrace work (input or graphics vblank, scripts,
// statistics, the lateness report).
void viFrameHook();

}  // namespace rt
