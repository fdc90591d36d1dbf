#pragma once
// Guest interrupts pending and timed events on the time base.
#include <atomic>

#include "runtime/ctx.h"
#include "runtime/timebase.h"
#include "runtime/types.h"

namespace rt {

// Nonzero when the guest should reach a safepoint soon. Written by the timer
// thread and interrupt paths, polled by guest code at loop back-edges; atomic
// so the poll is never hoisted out of a loop. Relaxed loads and stores.
extern std::atomic<u32> g_irqPending;
// Interrupt lines towards the processor: bit 0 processor interface, bit 1 decrementer.
extern std::atomic<u32> g_irqLine;

// Runs the handlers of every due timed-event slot; only the safepoint calls it.
void runDueEvents();

// The decrementer interrupt is pending; decAck takes it.
bool decPending();
void decAck();

// Called by the guest's idle loops with the loop head's address.
void idleWait(Ctx& ctx, u32 pc);

}  // namespace rt
