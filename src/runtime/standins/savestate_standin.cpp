// Until save states exist, nothing is ever asked for. Where qv_states is
// linked it comes first and this file is never pulled in.
#include "runtime/base/state.h"

namespace rt::state {

u8 g_pending = 0;

void service(Ctx&) { g_pending = 0; }

}  // namespace rt::state
