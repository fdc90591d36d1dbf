#pragma once
// The code-change check as instruction-cache invalidation reports to it.
#include "runtime/types.h"

namespace rt {

// 1 while the check watches instruction-cache invalidations.
extern u8 g_codeWatch;

namespace codepatch {
// The guest invalidated [addr, addr + len): its code may have changed.
void touched(u32 addr, u32 len);
// The check's periodic work, once per retrace.
void retrace();
}  // namespace codepatch

}  // namespace rt
