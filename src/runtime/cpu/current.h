#pragma once
// The context of the guest code running now, and its backtrace, as the
// processor, the address space and the log see them: the guest threads
// install themselves here when they are linked.
#include <string>

#include "runtime/cpu/ctx.h"

namespace rt {

// The context of the fiber that runs now (a boot context when no thread
// module is linked).
Ctx& curCtx();

// Backtrace text of the running fiber; empty before the threads exist.
std::string guestBacktrace();

// The thread module installs these when it is linked; the fault handler,
// the watch and the interpreter reach the threads only through them, so
// they link without the fibers.
struct ThreadHooks {
  Ctx& (*curCtx)();
  std::string (*backtrace)();
  // The scheduler's context save for interpreted code: saves the context
  // with a resume point in its own frame, then runs `rest` (the rest of the
  // scheduler from `next`) there, so a resumed thread comes back into it.
  // Null without the thread module: the save is an ordinary call.
  void (*savePoint)(Ctx& ctx, u32 next, void (*rest)(Ctx&, u32));
};
extern ThreadHooks g_threadHooks;

}  // namespace rt
