#pragma once
// Call trace and store watch.
#include <cstdio>
#include <string>

#include "runtime/types.h"

namespace rt {

// 1 while a store watch is armed; every guest store tests it first.
extern u8 g_watch;

// Called for every guest store while the watch is armed.
void watchStore(u32 ea, u32 value, u32 size);

// The last `count` entries of the call-trace ring, oldest first.
void printTraceRing(FILE* out, int count);

// The last `count` entries of the call-trace ring as one line, oldest first.
std::string traceRing(int count);

}  // namespace rt
