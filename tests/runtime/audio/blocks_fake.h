#pragma once
// The DSP emulation's 8-channel blocks, made up by the test: a block whose
// stereo the test registered comes back with its eight channels.
#include <vector>

#include "runtime/base/types.h"

namespace audiotest {

// `stereo` is the big-endian block as pushed, `frames8` its 8-channel copy.
void addDiscreteBlock(const std::vector<rt::u8>& stereo, const std::vector<rt::i16>& frames8);
void clearDiscreteBlocks();
int discreteLookups();

}  // namespace audiotest
