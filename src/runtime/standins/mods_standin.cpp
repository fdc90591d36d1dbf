// Until the cheat codes exist there is nothing to run per frame.
#include "session/frame_calls.h"
#include "runtime/standins/record.h"

namespace rt::mods {

void codesFrame() { standin::record("mods::codesFrame"); }

}  // namespace rt::mods
