// Until the code-change check exists, changed code simply runs in the interpreter.
#include "runtime/codepatch.h"
#include "runtime/dispatch.h"

namespace rt::codepatch {

bool runChanged(Ctx& ctx, u32 ea, u32) {
  interpret(ctx, ea);
  return true;
}

}  // namespace rt::codepatch
