// Until the graphics bridge exists there is no multisampling start marker.
#include "runtime/quit_calls.h"

namespace rt::gfx {

void msaaCheckCleanExit() {}

}  // namespace rt::gfx
