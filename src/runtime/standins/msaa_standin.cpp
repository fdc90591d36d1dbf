// Until the graphics bridge exists there is no multisampling start marker.
#include "runtime/base/quit_calls.h"

namespace rt::gfx {

void msaaCheckCleanExit() {}

}  // namespace rt::gfx
