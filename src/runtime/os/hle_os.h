#pragma once
// Guest OS functions that run on the host instead of their translated
// bodies. Each is entered like the function it replaces (arguments from
// gpr[3] on) and changes only what the guest function would.
#include <string>

#include "runtime/base/types.h"
#include "runtime/cpu/ctx.h"

namespace rt {

void hle_OSReport(Ctx& ctx);
[[noreturn]] void hle_OSPanic(Ctx& ctx);
[[noreturn]] void hle_PPCHalt(Ctx& ctx);
void hle_RealMode(Ctx& ctx);
void hle_VMSetSdr1(Ctx& ctx);
void hle_AISrcInit(Ctx& ctx);
void hle_memcpy(Ctx& ctx);

// The guest's printf: the format at guest address `fmt`, integer arguments
// from gpr[firstReg] on and floating-point ones from FPR 1 on, then from the
// stack's overflow area, as the embedded ABI passes variadic arguments.
// At most 4096 characters (a little more when the last conversion ends past
// that); every conversion at most 511.
std::string guestFormat(Ctx& ctx, u32 fmt, u32 firstReg);

// Forgets memcpy's kept guest body, so the next call looks it up again
// (tests).
void hleResetForTest();

}  // namespace rt
