// Until guest threads run on fibers there is one context, the boot one.
#include "runtime/threads.h"

namespace rt {

Ctx& curCtx() {
  static Ctx boot{};
  return boot;
}

std::string guestBacktrace() { return {}; }

}  // namespace rt
