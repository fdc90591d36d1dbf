// The CPU-speed switch does nothing on this platform yet.
#include "runtime/base/quit_calls.h"
#include "runtime/standins/record.h"

namespace rt::cpuspeed {

void init() { standin::record("cpuspeed::init"); }
void restore(bool) {}

}  // namespace rt::cpuspeed
