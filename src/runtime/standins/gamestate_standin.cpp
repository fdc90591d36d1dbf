// Until the game hooks exist no game state is tracked.
#include "session/frame_calls.h"
#include "runtime/standins/record.h"

namespace rt {

void gameStateTick() { standin::record("gameStateTick"); }

}  // namespace rt
