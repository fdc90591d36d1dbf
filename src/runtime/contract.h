#pragma once
// What translated guest code sees of the runtime: the context, the access
// rule, the generated tables, dispatch, events and safepoints, the system
// and paired-single routines, the integer and floating-point semantics
// shared with the interpreter, and the scheduler's context save.
#include "ppc/fp.h"
#include "ppc/semantics.h"
#include "runtime/access.h"
#include "runtime/cpu.h"
#include "runtime/ctx.h"
#include "runtime/dispatch.h"
#include "runtime/events.h"
#include "runtime/psq.h"
#include "runtime/safepoint.h"
#include "runtime/tables.h"
#include "runtime/threads.h"

namespace rt {

// The back-edge poll: one plain word load.
inline bool irqPending() { return g_irqPending.load(std::memory_order_relaxed) != 0; }

}  // namespace rt
