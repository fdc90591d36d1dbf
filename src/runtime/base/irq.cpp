// The interrupt-pending flag and lines live apart from the event slots, so a
// device can raise them without linking the timer thread.
#include "runtime/base/irq.h"

namespace rt {

std::atomic<u32> g_irqPending{0};
std::atomic<u32> g_irqLine{0};

}  // namespace rt
