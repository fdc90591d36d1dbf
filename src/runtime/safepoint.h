#pragma once
// Where guest code stops for due events and interrupts.
#include "runtime/ctx.h"

namespace rt {

// Runs pending work: due events, then interrupt delivery when enabled.
// `pc` is the guest address where execution resumes.
void safepoint(Ctx& ctx, u32 pc);

}  // namespace rt
