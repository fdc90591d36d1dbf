#pragma once
// The game-state flags that the per-retrace step sets and the questions of
// other pieces read, apart from the step so that a reader links without it.
#include "runtime/base/types.h"

namespace rt::game::detail {

struct Flags {
  bool inPlay = false, inScene = false, inTitle = false;
  // The radio screen is open, and when its background was last captured.
  bool tallcom = false;
  u32 tallcomAt = 0;
  double aspect = 4.0 / 3.0;
};
Flags& flags();

// Clears the radio mark once the game has left play, or the world has been
// drawn again a while after the last capture.
void closeTallcom();

// Hands the save states the hooks' section. The session's start reaches it
// through connect, which brings this step (and the skip) into the program
// ahead of the stand-ins' weak ones.
void startTracking();

}  // namespace rt::game::detail
