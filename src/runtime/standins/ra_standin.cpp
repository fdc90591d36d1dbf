// The achievements client for programs and tests built without it (the
// program links qv_ra ahead of this): nothing to pump, nothing unlocked.
#include "runtime/base/log.h"
#include "runtime/hw/frame_calls.h"
#include "runtime/standins/record.h"
#include "session/startup_calls.h"

namespace rt::ra {

void init(const std::string&) {
  standin::record("ra::init");
  logf("ra", "achievements are not in this build: no login, nothing is unlocked");
}
void setDisc(const std::string&) { standin::record("ra::setDisc"); }
void frame() { standin::record("ra::frame"); }
std::string richPresenceArea() { return ""; }

}  // namespace rt::ra
