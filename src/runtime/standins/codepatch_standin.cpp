// Until the code-change check exists: nothing watches the instruction cache,
// and code marked changed simply runs in the interpreter.
#include "runtime/codepatch.h"
#include "runtime/dispatch.h"
#include "runtime/standins/record.h"

namespace rt {

u8 g_codeWatch = 0;

namespace codepatch {

bool runChanged(Ctx& ctx, u32 ea, u32) {
  interpret(ctx, ea);
  return true;
}

void touched(u32, u32) {}

void retrace() { standin::record("codepatch::retrace"); }

void boot(bool) {}

}  // namespace codepatch

}  // namespace rt
