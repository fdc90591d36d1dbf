// Until the game hooks exist no game state is tracked.
#include "runtime/standins/record.h"
#include "session/frame_calls.h"

namespace rt {

void gameStateTick() { standin::record("gameStateTick"); }

}  // namespace rt
