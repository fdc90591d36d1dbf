// Until the store watch lands: host writes into guest memory go unwatched.
#include "runtime/hw/hw_calls.h"

namespace rt {

void watchHost(u32, u32, const char*) {}

}  // namespace rt
