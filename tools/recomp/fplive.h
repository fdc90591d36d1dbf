#pragma once
// Which floating-point registers may still be seen bit for bit: stored,
// moved, or left in the context. A register that is only ever an operand of
// arithmetic before it is written again can take a load's host conversion,
// which quiets a signalling NaN: arithmetic quiets its NaN operands anyway
// and gives the first of them, so the results are the same bits.
#include "crlive.h"

namespace recomp {

// Register n is bit n of a mask.
RegEffect fpRawEffect(u32 word);
Liveness fpRawLiveness(const Program& prog, const Image& img, const Function& fn);

// Which floating-point registers a function's own instructions may still
// read, in either slot: a reload after a call or safepoint can leave out the
// others, as for the general registers. A register counts as written only
// where both slots are.
RegEffect fpReadEffect(u32 word);
// `storedAt`: registers a write-back after some labels stores from the local.
Liveness fpLiveness(const Program& prog, const Image& img, const Function& fn,
                    const std::map<u32, u32>* storedAt = nullptr);

}  // namespace recomp
