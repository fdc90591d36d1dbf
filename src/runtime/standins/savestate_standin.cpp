// For programs and tests linked without save states (qv_states): nothing is
// ever asked for, there is no writer to wait for and no script. Where
// qv_states is linked it comes first and this file is never pulled in; one
// file, so it goes whole.
#include "runtime/base/quit_calls.h"
#include "runtime/base/state.h"
#include "runtime/standins/record.h"
#include "session/startup_calls.h"

namespace rt::state {

u8 g_pending = 0;

void service(Ctx&) { g_pending = 0; }

void finishWrites() {}

void scriptTick() { standin::record("state::scriptTick"); }

}  // namespace rt::state
