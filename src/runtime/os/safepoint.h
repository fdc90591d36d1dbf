#pragma once
// Where guest code stops for due events and interrupts.
#include "runtime/cpu/ctx.h"

namespace rt {

// Safepoints taken, for the statistics lines.
extern u64 g_safepoints;

// Runs pending work: due events, then interrupt delivery when enabled.
// `pc` is the guest address where execution resumes.
void safepoint(Ctx& ctx, u32 pc);

// Delivers exception `exc` through the OS exception table, interrupted at
// `pc`; returns when the interrupted context has been resumed.
void deliverException(Ctx& ctx, u32 exc, u32 pc);

// The same with a handler of the caller's choice (0: the table's), called
// with gpr[3] = the OSContext and gpr[4] = `arg`.
void deliverExceptionTo(Ctx& ctx, u32 exc, u32 pc, u32 handler, u32 arg);

}  // namespace rt
