#pragma once
// The clock: nanoseconds since the layer first looked at it.
#include "platform/sdl/stdinc.h"

namespace sdl3 {

constexpr Uint64 NS_PER_SECOND = 1'000'000'000ull;
constexpr Uint64 NS_PER_MS = 1'000'000ull;
constexpr Uint64 MS_TO_NS(Uint64 ms) { return ms * NS_PER_MS; }
constexpr Uint64 NS_TO_MS(Uint64 ns) { return ns / NS_PER_MS; }

Uint64 GetTicksNS();
Uint64 GetTicks();
Uint64 GetPerformanceCounter();
Uint64 GetPerformanceFrequency();
void DelayNS(Uint64 ns);
void Delay(Uint32 ms);

}  // namespace sdl3
