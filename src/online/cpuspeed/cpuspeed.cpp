#include "online/cpuspeed/cpuspeed.h"

#include "runtime/base/log.h"
#include "runtime/base/quit_calls.h"

namespace rt::cpuspeed {
namespace {

// Only SteamOS keeps the processor near its base clock unless a game asks.
constexpr const char* kStatus = "not on SteamOS";

}  // namespace

bool available() { return false; }

std::string statusText() { return kStatus; }

// Nothing to ask of a system that offers no switch.
void apply(bool) {}

void init() {
  logf("cpuspd", "full CPU speed: not available (%s); the system's own CPU setting is left as it is", kStatus);
  g_cpuSpeedRestore = restore;
}

// Nothing was changed, so nothing is given back.
void restore(bool) {}

}  // namespace rt::cpuspeed
