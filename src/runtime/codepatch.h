#pragma once
// The code-change check as the function table sees it.
#include "runtime/ctx.h"
#include "runtime/types.h"

namespace rt::codepatch {

// Runs the current guest code of function `index` (entry `ea`) in the
// interpreter; always true, so the stale translation is skipped.
bool runChanged(Ctx& ctx, u32 ea, u32 index);

}  // namespace rt::codepatch
