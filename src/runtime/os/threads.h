#pragma once
// Guest threads as the rest of the runtime sees them: every guest OS thread
// runs on a host fiber of its own, switched cooperatively on the main thread
// inside the guest's context switches.
#include <string>

#include "runtime/base/state.h"
#include "runtime/cpu/ctx.h"
#include "runtime/cpu/current.h"

namespace rt {

// A suspended host execution context. Its words are host-specific and mean
// something only inside one run of one build.
struct JmpBuf {
  u64 w[32];
};
static_assert(sizeof(JmpBuf) == 256);

}  // namespace rt

// Saves the host context into `jb` and returns 0; returns again with the
// value given to rt_longjmp when something jumps back to it.
extern "C" __attribute__((returns_twice)) int rt_setjmp(rt::JmpBuf* jb);
// Continues the context in `jb`, whose rt_setjmp returns `value` (1 for 0).
extern "C" [[noreturn]] void rt_longjmp(rt::JmpBuf* jb, int value);

namespace rt {

// Prepares the boot fiber and points `ctx` at its context.
void threadsInit(Ctx*& ctx);

// Starts the guest at `entry` on the boot fiber.
[[noreturn]] void threadsRun(u32 entry);

// Runs `fn` on the main thread's own stack, then resumes the caller.
void threadsYieldToRoot(void (*fn)());

// Replacements of the guest's context functions; gpr[3] holds the OSContext.
void hle_OSSaveContext(Ctx& ctx);
[[noreturn]] void hle_OSLoadContext(Ctx& ctx);
void hle_OSInitContext(Ctx& ctx);

// Called by the translated scheduler when its jump buffer was resumed.
void ctxResumed(Ctx& ctx);

// The "THRD" save-state section. Loading refuses (clears the reader's ok flag
// and changes nothing) a section whose host pointers do not fit this process.
void threadsSaveState(state::Writer& w);
void threadsLoadState(state::Reader& r);

}  // namespace rt
