#pragma once
// Link-time fakes for the fiber tests: host functions pose as translated
// guest entries, and the events, interrupt causes and save-state service are
// switches the tests set.
#include <string>

#include "runtime/cpu/ctx.h"

namespace fake {

using rt::u32;

// Guest addresses of the OS functions the thread code finds by name.
constexpr u32 kOSInitContext = 0x80001000;
constexpr u32 kOSSaveContext = 0x80001100;
// Where the scheduler goes on after its context save.
constexpr u32 kAfterSave = 0x80001200;

// The host function rt::dispatch runs for `addr`.
void addFn(u32 addr, void (*fn)(rt::Ctx&));

extern bool piPending;
extern bool decPending;
extern int decAcks;
extern int dueRuns;
extern void (*serviceHook)(rt::Ctx&);

// Appends a formatted line to the trace the child prints at its end.
void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Prints the trace to standard error and ends the child with `status`.
[[noreturn]] void finish(int status = 0);

// The scheduler's context-save point: saves `from`, loads `to`, and returns
// when `from` is loaded again.
void yieldTo(u32 from, u32 to);
// OSInitContext of `osctx` to start at `pc` with stack `sp`; the thread finds
// `param` in gpr[3].
void initContext(u32 osctx, u32 pc, u32 sp, u32 param);

// Sets up memory and the threads in a child and runs `entry` on the boot fiber.
[[noreturn]] void boot(void (*entry)(rt::Ctx&));

}  // namespace fake
