// Until exceptions are delivered, a safepoint only runs the due events, so
// idle waits and loop back-edges keep the timed hardware going.
#include "runtime/events.h"
#include "runtime/safepoint.h"

namespace rt {

void safepoint(Ctx&, u32) {
  // Cleared before the handlers run: a slot that falls due meanwhile raises it again.
  g_irqPending.store(0, std::memory_order_relaxed);
  runDueEvents();
}

}  // namespace rt
