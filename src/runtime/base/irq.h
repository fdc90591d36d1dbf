#pragma once
// Guest interrupts pending: the flag guest code polls and the lines towards
// the processor. Below the events and the devices, so a device can raise
// them without linking the timer thread.
#include <atomic>

#include "runtime/base/types.h"

namespace rt {

// Nonzero when the guest should reach a safepoint soon. Written by the timer
// thread and interrupt paths, polled by guest code at loop back-edges; atomic
// so the poll is never hoisted out of a loop. Relaxed loads and stores.
extern std::atomic<u32> g_irqPending;
// Interrupt lines towards the processor: bit 0 processor interface, bit 1 decrementer.
extern std::atomic<u32> g_irqLine;

constexpr u32 kIrqLinePi = 1;
constexpr u32 kIrqLineDec = 2;

}  // namespace rt
