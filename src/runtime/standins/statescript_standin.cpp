// Until save states exist the retrace has no script to run; a file of its
// own, so tests that fake the service still link the retrace.
#include "runtime/standins/record.h"
#include "session/startup_calls.h"

namespace rt::state {

void scriptTick() { standin::record("state::scriptTick"); }

}  // namespace rt::state
