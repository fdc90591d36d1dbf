// Until the processor interface exists, no interrupt cause is ever pending.
#include "runtime/hw/io.h"

namespace rt {

bool piPending() { return false; }

}  // namespace rt
