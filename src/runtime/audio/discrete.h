#pragma once
// What the host output takes from the sound microcode emulation: the
// 8-channel copy of a block it produced (front L/R, rear L/R, back L/R,
// side L/R per frame), or null when the block is not one of its own.
#include "runtime/base/types.h"

namespace rt {

bool axDspActive();
const i16* axDiscreteBlock(const u8* block, u32 frames);
const i16* musyxDiscreteBlock(const u8* block, u32 frames);

}  // namespace rt
