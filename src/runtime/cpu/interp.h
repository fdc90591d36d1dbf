#pragma once
// The fallback interpreter: guest code without a translation, changed code
// and cheat routines run instruction by instruction on the same context.
// rt::interpret (dispatch.h) is the entry for dispatch misses.
#include "runtime/cpu/ctx.h"

namespace rt {

// Runs the guest function at `ea` until it returns, without the log line
// of rt::interpret.
void interpretFunction(Ctx& ctx, u32 ea);

// Guest instructions the interpreter has executed (for benchmarks and
// diagnostics; counted when each interpreted function returns).
extern u64 g_interpInsns;

// Forgets the first-entry log line and J5_INTERP_LOG, so the next
// rt::interpret logs and reads the variable again (tests).
void interpResetForTest();

}  // namespace rt
