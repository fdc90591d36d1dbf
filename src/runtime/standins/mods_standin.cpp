// Until the cheat codes exist there is nothing to run per frame.
#include "runtime/standins/record.h"
#include "session/frame_calls.h"

namespace rt::mods {

void codesFrame() { standin::record("mods::codesFrame"); }

}  // namespace rt::mods
