// Until scripted save states land, the retrace only notes the call.
#include "runtime/base/log.h"
#include "runtime/standins/record.h"
#include "session/startup_calls.h"

namespace rt {

namespace state {
void scriptTick() { standin::record("state::scriptTick"); }
}  // namespace state

}  // namespace rt
