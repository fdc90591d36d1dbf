#pragma once
// SDL3's pseudo-random generator: a process-wide state seeded from the
// clock on first use unless srand() seeded it.
#include "platform/sdl/stdinc.h"

namespace sdl3 {

// 0 seeds from the clock.
void srand(Uint64 seed);
Uint32 rand_bits();

}  // namespace sdl3
