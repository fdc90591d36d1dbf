// The CPU-speed switch does nothing on this platform yet.
#include "runtime/quit_calls.h"

namespace rt::cpuspeed {

void init() {}
void restore(bool) {}

}  // namespace rt::cpuspeed
