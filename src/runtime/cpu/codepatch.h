#pragma once
// The code-change check as the function table and instruction-cache
// invalidation see it.
#include "runtime/base/types.h"
#include "runtime/cpu/ctx.h"

namespace rt {

// 1 while the check watches instruction-cache invalidations.
extern u8 g_codeWatch;

namespace codepatch {

// A new boot: `codeMatched` says whether the disc's executable and module
// are the ones the build was translated from.
void boot(bool codeMatched);

// Runs the current guest code of function `index` (entry `ea`) in the
// interpreter; always true, so the stale translation is skipped.
bool runChanged(Ctx& ctx, u32 ea, u32 index);

// The guest invalidated [addr, addr + len): its code may have changed.
void touched(u32 addr, u32 len);
// The check's periodic work, once per retrace.
void retrace();
}  // namespace codepatch

}  // namespace rt
