#pragma once
// Where guest code stops for due events and interrupts.
// safepoint, deliverException and deliverExceptionTo, which the processor
// calls too, are in runtime/cpu/cpu_calls.h.
#include "runtime/cpu/cpu_calls.h"
#include "runtime/cpu/ctx.h"

namespace rt {

// Safepoints taken, for the statistics lines.
extern u64 g_safepoints;

}  // namespace rt
