#pragma once
// What the safepoint calls in the devices above it: whether the processor
// interface has an interrupt to deliver. The devices define it; tests
// supply their own fakes.

namespace rt {

// Some cause is both raised and unmasked.
bool piPending();

}  // namespace rt
