#include "platform/sdl/sdl2.h"
// (SDL2 first: see sdl2.h)
#include <errno.h>
#include <time.h>

#include "platform/sdl/timer.h"

namespace sdl3 {
namespace {

Uint64 monotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return Uint64(ts.tv_sec) * NS_PER_SECOND + Uint64(ts.tv_nsec);
}

// SDL3 counts from its own start; SDL2's millisecond clock is too coarse,
// so the layer keeps its own origin, taken at the first look.
Uint64 origin() {
  static const Uint64 t0 = monotonicNs();
  return t0;
}

}  // namespace

Uint64 GetTicksNS() {
  const Uint64 t0 = origin();
  return monotonicNs() - t0;
}

Uint64 GetTicks() { return NS_TO_MS(GetTicksNS()); }

Uint64 GetPerformanceCounter() { return SDL_GetPerformanceCounter(); }

Uint64 GetPerformanceFrequency() { return SDL_GetPerformanceFrequency(); }

void DelayNS(Uint64 ns) {
  timespec ts{time_t(ns / NS_PER_SECOND), long(ns % NS_PER_SECOND)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void Delay(Uint32 ms) { DelayNS(MS_TO_NS(ms)); }

}  // namespace sdl3
