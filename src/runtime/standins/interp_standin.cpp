// For programs and tests linked without the interpreter (qv_interp): guest
// code without a translation cannot run. Where qv_interp is linked it comes
// first and this file is never used.
#include "runtime/base/log.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/interp.h"

namespace rt {

void interpret(Ctx& ctx, u32 ea) {
  fatal("no interpreter in this build: cannot run untranslated code at %08X (from %s, lr=%08X)", ea,
        describeAddr(ctx.curFn).c_str(), ctx.lr);
}

void interpretFunction(Ctx& ctx, u32 ea) { interpret(ctx, ea); }

BoundedEnd interpretBounded(Ctx&, u32 ea, u64) {
  static bool said = false;
  if (!said) {
    said = true;
    logf("interp", "no interpreter in this build: guest code at %08X and the like is not run", ea);
  }
  return BoundedEnd::NoInterpreter;
}

}  // namespace rt
