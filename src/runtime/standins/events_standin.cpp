// Until the timed events land: arming is remembered and nothing ever runs.
#include "runtime/hw/hw_calls.h"

namespace rt {

namespace {
u64 s_due[11];
}  // namespace

void schedule(int slot, u64 due) { s_due[slot] = due < 1 ? 1 : due; }
void unschedule(int slot) { s_due[slot] = 0; }
bool scheduled(int slot) { return s_due[slot] != 0; }

}  // namespace rt
