#pragma once
// What the processor, the access rule and the paged window call in the
// layers above them: the register window and the gather pipe (hw), the
// safepoint, exception delivery and the decrementer (os). Those layers
// define them; tests supply their own fakes.
#include "runtime/base/types.h"
#include "runtime/cpu/ctx.h"

namespace rt {

// Register reads and writes of 1, 2 or 4 bytes in [0xC8000000, 0xE0000000).
u32 ioRead(u32 ea, u32 size);
void ioWrite(u32 ea, u32 value, u32 size);

// Drops the gather pipe's pending bytes (the guest moved the pipe).
void gxResetGatherPipe();

// Runs pending work: due events, then interrupt delivery when enabled.
// `pc` is the guest address where execution resumes.
void safepoint(Ctx& ctx, u32 pc);

// Delivers exception `exc` through the OS exception table, interrupted at
// `pc`; returns when the interrupted context has been resumed.
void deliverException(Ctx& ctx, u32 exc, u32 pc);

// The same with a handler of the caller's choice (0: the table's), called
// with gpr[3] = the OSContext and gpr[4] = `arg`.
void deliverExceptionTo(Ctx& ctx, u32 exc, u32 pc, u32 handler, u32 arg);

// The guest decrementer, counting down at the time-base rate.
void decWrite(u32 value);
u32 decRead();

}  // namespace rt
