// Until graphics start-up lands: no window, the game runs headless. An
// object of its own, so the bridge's start-up replaces it whole.
#include "runtime/base/log.h"
#include "runtime/standins/record.h"
#include "session/startup_calls.h"

namespace rt::gfx {

bool init(int, char**, std::string&, const std::string&) {
  standin::record("gfx::init");
  logf("gfx", "graphics and input are not in this build: the game runs headless, without a window or input");
  return false;
}

}  // namespace rt::gfx
