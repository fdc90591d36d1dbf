#pragma once
// What translated guest code sees of the runtime: the context, the access
// rule, the generated tables, dispatch, events and safepoints, the system
// and paired-single routines, the integer and floating-point semantics
// shared with the interpreter (and single precision in host floats), and the
// scheduler's context save.
#include "ppc/fp.h"
#include "ppc/semantics.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/cpu.h"
#include "runtime/cpu/ctx.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/psq.h"
#include "runtime/cpu/single.h"
#include "runtime/cpu/tables.h"
#include "runtime/os/events.h"
#include "runtime/os/safepoint.h"
#include "runtime/os/threads.h"

namespace rt {

// The back-edge poll: one plain word load.
inline bool irqPending() { return __builtin_expect(g_irqPending.load(std::memory_order_relaxed) != 0, 0); }

}  // namespace rt
