// Until save states exist there is never a background writer to wait for.
#include "runtime/base/quit_calls.h"

namespace rt::state {

void finishWrites() {}

}  // namespace rt::state
