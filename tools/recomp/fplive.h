#pragma once
// Which floating-point registers a function's own instructions may still
// read, in either slot: a reload after a call or safepoint can leave out the
// others, as for the general registers.
#include "crlive.h"

namespace recomp {

// Register n is bit n of a mask. A register counts as written only where
// both slots are.
RegEffect fpReadEffect(u32 word);
// `storedAt`: registers a write-back after some labels stores from the local.
Liveness fpLiveness(const Program& prog, const Image& img, const Function& fn,
                    const std::map<u32, u32>* storedAt = nullptr);

}  // namespace recomp
