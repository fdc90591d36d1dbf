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

// Handlers of the timed-event slots, run at safepoints when their slot is due.
extern void (*g_eventHandlers[11])();

// Arms a slot for an absolute time-base time, replacing an earlier arming.
void schedule(int slot, u64 due);
// Disarms a slot.
void unschedule(int slot);
// The slot is armed.
bool scheduled(int slot);

// The decrementer, as mtspr/mfspr DEC see it.
void decWrite(u32 value);
u32 decRead();

// Called by the guest's idle loops with the loop head's address.
void idleWait(Ctx& ctx, u32 pc);

}  // namespace rt
