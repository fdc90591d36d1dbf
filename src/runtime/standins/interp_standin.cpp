// Until the interpreter exists: guest code without a translation cannot run.
#include "runtime/standins/interp_standin.h"

#include "runtime/dispatch.h"
#include "runtime/log.h"

namespace rt {

namespace standin {
InterpretHook g_interpretHook = nullptr;
}

void interpret(Ctx& ctx, u32 ea) {
  if (standin::g_interpretHook) return standin::g_interpretHook(ctx, ea);
  fatal("no interpreter in this build: cannot run untranslated code at %08X (from %s, lr=%08X)", ea,
        describeAddr(ctx.curFn).c_str(), ctx.lr);
}

}  // namespace rt
