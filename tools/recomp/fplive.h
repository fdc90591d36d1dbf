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

}  // namespace recomp
