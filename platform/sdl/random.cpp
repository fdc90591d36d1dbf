#include <atomic>

#include "platform/sdl/random.h"
#include "platform/sdl/timer.h"

namespace sdl3 {
namespace {

std::atomic<Uint64> g_state{0};
std::atomic<bool> g_seeded{false};

}  // namespace

void srand(Uint64 seed) {
  if (seed == 0) seed = GetPerformanceCounter();
  g_state.store(seed);
  g_seeded.store(true);
}

// A linear congruential step, the upper half of the state as the answer
// (its low bits cycle too quickly to hand out).
Uint32 rand_bits() {
  if (!g_seeded.load()) srand(0);
  Uint64 old = g_state.load();
  Uint64 next;
  do {
    next = old * 0xff1cd035ull + 0x05;
  } while (!g_state.compare_exchange_weak(old, next));
  return Uint32(next >> 32);
}

}  // namespace sdl3
