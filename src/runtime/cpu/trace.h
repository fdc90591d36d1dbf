#pragma once
// Call trace and store watch: debugging aids that cost nothing until an
// environment switch turns them on.
#include <cstdio>
#include <string>

#include "runtime/base/types.h"
#include "runtime/cpu/ctx.h"

namespace rt {

// 1 while a store watch is armed; every guest store tests it first.
extern u8 g_watch;

// Reads J5_LOGFN, J5_WATCH and J5_WATCH_VALUE; once at start-up, before
// traceFlagsApply. Calling it again starts over from the environment.
void debugInit();

// With tracing on, sets the trace bit of every translated function.
void traceFlagsApply();

// Entry of a traced function: the ring, ctx.curFn and the J5_LOGFN lines.
void traceEnter(Ctx& ctx, u32 ea);

// The last `count` entries of the call-trace ring, oldest first, one
// "  %08X %s" line each. Usable from fatal and crash paths: no allocation.
void writeTraceRing(int fd, int count);

// The same entries as "addr (name) > addr > ...".
std::string traceRing(int count);

// Watches stores to [addr, addr + len); len 0 disarms every watch.
void watchSet(u32 addr, u32 len);

// Called for every guest store while the watch is armed.
void watchStore(u32 ea, u32 value, u32 size);

// Called by host code after it wrote `len` bytes of guest memory at `addr`.
void watchHost(u32 addr, u32 len, const char* who);

// The last `count` entries of the call-trace ring as one line, oldest first.
std::string traceRing(int count);

}  // namespace rt
