#pragma once
// Which general registers a function's own instructions may still read: a
// reload after a call or safepoint can leave out the others, whose value the
// context keeps (a local is stored back only once the code writes it).
#include "crlive.h"

namespace recomp {

// Register n is bit n of a mask. The registers an instruction reads (some
// fields that name no register count too) and those it surely writes.
RegEffect gprReadEffect(u32 word);
// `storedAt`: registers a write-back after some labels stores from the
// local, as if read there.
Liveness gprLiveness(const Program& prog, const Image& img, const Function& fn,
                     const std::map<u32, u32>* storedAt = nullptr);

}  // namespace recomp
