// Until the input poll lands: start-up and the retrace only note their
// calls.
#include "runtime/base/log.h"
#include "runtime/standins/record.h"
#include "session/startup_calls.h"

namespace rt {

namespace input {
void init(bool) {
  standin::record("input::init");
  logf("input", "player input is not in this build: controller 1 stays connected at rest (no buttons, sticks "
                "centred), no pad, keyboard or mouse reaches the game, and rumble goes nowhere");
}
void poll() { standin::record("input::poll"); }
}  // namespace input

namespace state {
void scriptTick() { standin::record("state::scriptTick"); }
}  // namespace state

}  // namespace rt
