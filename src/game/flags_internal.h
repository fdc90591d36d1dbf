#pragma once
// The game-state flags that the per-retrace step sets and the questions of
// other pieces read, apart from the step so that a reader links without it.
#include "runtime/base/types.h"

namespace rt {

// The current stage is a play area, a cutscene, the title or a menu;
// updated every 15th retrace.
extern bool s_inPlay, s_inScene, s_inTitle;
// The radio screen is open, and when its background was last captured.
extern bool s_tallcom;
extern u32 s_tallcomAt;
// The aspect 4:3 projections are widened to.
extern double s_gameAspect;

}  // namespace rt

namespace rt::game::detail {

// Clears the radio mark once the game has left play, or the world has been
// drawn again a while after the last capture.
void closeTallcom();

// Hands the save states the hooks' section. The session's start reaches it
// through connect, which brings this step (and the skip) into the program
// ahead of the stand-ins' weak ones.
void startTracking();

}  // namespace rt::game::detail
