#pragma once
// Link-time fakes of the runtime pieces that translated code calls, for
// tests that run libj5game: they record every call.
#include <functional>
#include <string>
#include <vector>

#include "runtime/cpu/ctx.h"
#include "runtime/cpu/tables.h"

namespace fakes {

struct Call {
  std::string what;  // "fnEntry", "safepoint", "idleWait", "dispatch", "ioRead", "ioWrite"
  rt::u32 addr;      // the guest address passed (entry, resume pc, target, I/O address)
  rt::u32 sp;        // ctx.gpr[1] at the call
  rt::u32 lr;        // ctx.lr at the call
};

extern std::vector<Call> calls;
extern bool fnEntryResult;
// The context the I/O fakes see (the accessors take no context).
extern rt::Ctx* current;
// Run inside the fake, after the call is recorded.
extern std::function<void(rt::Ctx&, rt::u32)> onSafepoint, onIdle, onIo;
// Takes a dispatch in place of the entry's function (also one to a non-entry).
extern std::function<void(rt::Ctx&, rt::u32)> onDispatch;
extern rt::u32 ioValue;

void reset();
std::vector<Call> callsOf(const std::string& what);

// The translated function whose entry is `addr`, from g_funcTable.
rt::HostFn fnAt(rt::u32 addr);
// The translated function of a guest symbol; fails the test when missing.
rt::HostFn fn(const char* name);

// Loads the test program's DOL into guest memory.
void loadProgram();

}  // namespace fakes
