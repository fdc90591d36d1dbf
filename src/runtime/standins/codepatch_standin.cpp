// Until the code-change check exists: nothing watches the instruction cache,
// and code marked changed simply runs in the interpreter.
#include <cstdio>

#include "runtime/base/log.h"
#include "runtime/cpu/codepatch.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/standins/record.h"

namespace rt {

u8 g_codeWatch = 0;

namespace codepatch {

bool runChanged(Ctx& ctx, u32 ea, u32) {
  interpret(ctx, ea);
  return true;
}

// Noted with its range, so tests see which blocks a flush reached.
void touched(u32 addr, u32 len) {
  char what[48];
  std::snprintf(what, sizeof what, "codepatch::touched %08X %u", addr, len);
  standin::record(what);
}

void retrace() { standin::record("codepatch::retrace"); }
// Nothing here finds the functions that differ, so nothing runs them: the
// build's own translation runs in their place.
void boot(bool codeMatched) {
  static bool said = false;
  if (codeMatched || said) return;
  said = true;
  logf("disc", "this build cannot tell which functions differ from it: the differing code is not run");
}

}  // namespace codepatch

}  // namespace rt
