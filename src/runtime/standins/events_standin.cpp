// Until the time base's event slots exist: no events, no decrementer.
#include "runtime/events.h"

namespace rt {

std::atomic<u32> g_irqPending{0};
std::atomic<u32> g_irqLine{0};

void runDueEvents() {}
bool decPending() { return false; }
void decAck() {}

}  // namespace rt
