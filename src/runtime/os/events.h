#pragma once
// Guest interrupts pending and timed events on the time base.
#include <atomic>

#include "runtime/base/irq.h"
#include "runtime/base/state.h"
#include "runtime/base/timebase.h"
#include "runtime/base/types.h"
#include "runtime/cpu/cpu_calls.h"
#include "runtime/cpu/ctx.h"

namespace rt {

// Timed-event slots, numbered as the hardware models know them.
constexpr int kSlotCount = 11;
enum Slot : int {
  kSlotVi = 0,
  kSlotDec = 1,
  kSlotDi = 2,
  kSlotAi = 3,
  kSlotAram = 4,
  kSlotSi = 6,
  kSlotAiCount = 9,
  kSlotDiCover = 10,
};

using EventHandler = void (*)();
// Per-slot handlers, run on the main thread inside a safepoint; installed by
// the hardware set-up, except the decrementer's, which this module installs.
extern EventHandler g_eventHandlers[kSlotCount];

// Diagnostics for the statistics lines.
extern std::atomic<u64> g_timerFlags;  // times the timer thread found a slot due
extern u64 g_idleWaits;                // idle waits that slept
extern u64 g_idleTb;                   // ticks spent asleep in idle waits

// Takes the time-base origin and starts the timer thread; once, early.
void eventsInit();

// Arms `slot` for absolute time `due` (0 and 1 both mean "due now"),
// replacing an earlier arming.
void schedule(int slot, u64 due);
void unschedule(int slot);
bool scheduled(int slot);
// The slot's due time, 0 when unarmed.
u64 dueTime(int slot);
// The earliest armed due time, UINT64_MAX when nothing is armed.
u64 earliestDue();
// How often arming has woken the timer thread to re-plan.
u64 timerWakeSignals();

// Raises g_irqPending and wakes a guest sleeping in idleWait; any thread.
void wakeGuest();

// Called by the guest's idle loops with the loop head's address.
void idleWait(Ctx& ctx, u32 pc);

// Runs the handlers of every due slot, lowest slot first; safepoint only.
void runDueEvents();

// The guest decrementer, counting down at the time-base rate (decWrite and
// decRead, which the processor calls, are in runtime/cpu/cpu_calls.h).
bool decPending();
void decAck();

// The "EVNT" save-state section.
void eventsSaveState(state::Writer& w);
void eventsLoadState(state::Reader& r);

}  // namespace rt
