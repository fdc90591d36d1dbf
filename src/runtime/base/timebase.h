#pragma once
// The guest's one clock: 40.5 MHz ticks since the origin.
#include "runtime/base/types.h"

namespace rt {

constexpr u64 kTbHz = 40'500'000;

// Current time base. Before tbSetOrigin() the origin is the host clock's own.
u64 tbNow();

// Takes the origin from the host monotonic clock; called once at start-up.
void tbSetOrigin();

// Replaces the host clock with `source` (ticks), so tests can drive time
// exactly; null goes back to the host clock.
using TbSource = u64 (*)();
void tbSetSource(TbSource source);

// Ticks for a nanosecond count, exact and without overflow for any real run.
constexpr u64 tbFromNs(u64 ns) { return (ns / 1'000'000'000) * kTbHz + ((ns % 1'000'000'000) * kTbHz) / 1'000'000'000; }

}  // namespace rt
