#pragma once
// The fallback interpreter: guest code without a translation, changed code
// and cheat routines run instruction by instruction on the same context.
// rt::interpret (dispatch.h) is the entry for dispatch misses.
#include "runtime/cpu/ctx.h"

namespace rt {

// Runs the guest function at `ea` until it returns, without the log line
// of rt::interpret.
void interpretFunction(Ctx& ctx, u32 ea);

// How a bounded run ended.
enum class BoundedEnd {
  Returned,       // the function returned
  TooLong,        // it ran past its limit (instructions or call depth)
  Illegal,        // it met an instruction the processor does not have
  NoInterpreter,  // this program has no interpreter
};

// Runs guest code that is not the game's own (a cheat's routine) like
// interpretFunction, but stops it after `limit` interpreted instructions on
// this context, calls included, or at an illegal instruction, where the
// game's code would stop the program. Safepoints inside it run unbounded.
// The context is left as the code left it.
BoundedEnd interpretBounded(Ctx& ctx, u32 ea, u64 limit);

// Guest instructions the interpreter has executed (for benchmarks and
// diagnostics; counted when each interpreted function returns).
extern u64 g_interpInsns;

// Forgets the first-entry log line and J5_INTERP_LOG, so the next
// rt::interpret logs and reads the variable again (tests).
void interpResetForTest();

}  // namespace rt
