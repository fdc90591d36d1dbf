/*
 * Stands in for the interpreter when dispatch is tested alone: both entry points end in the hook a
 * test installs, or in a fatal error without one.
 */
#include "interp_hook.h"

#include "runtime/base/log.h"
#include "runtime/cpu/dispatch.h"

namespace rt {

namespace testhook {
InterpretHook g_interpretHook = nullptr;
}

void interpret(Ctx& ctx, u32 ea) {
  if (testhook::g_interpretHook) return testhook::g_interpretHook(ctx, ea);
  fatal("no interpreter in this build: cannot run untranslated code at %08X (from %s, lr=%08X)", ea,
        describeAddr(ctx.curFn).c_str(), ctx.lr);
}

void interpretFunction(Ctx& ctx, u32 ea) { interpret(ctx, ea); }

}  // namespace rt
