// Until the time base's events exist: the interrupt flags and handler table
// are here, and an armed slot is only remembered, never run.
#include "runtime/events.h"

namespace rt {

std::atomic<u32> g_irqPending{0};
std::atomic<u32> g_irqLine{0};
void (*g_eventHandlers[11])() = {};

namespace {
u64 s_due[11];
}  // namespace

void schedule(int slot, u64 due) { s_due[slot] = due ? due : 1; }
void unschedule(int slot) { s_due[slot] = 0; }
bool scheduled(int slot) { return s_due[slot] != 0; }

}  // namespace rt
