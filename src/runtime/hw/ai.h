#pragma once
// The audio interface: registers, audio DMA and the sample counter.
#include "runtime/base/types.h"

namespace rt {

u32 aiRead(u32 offset);
void aiWrite(u32 offset, u32 value);
void aiRegister();
// Audio DMA block (event slot 3) and sample counter (slot 9).
void onAi();
void onAiCount();

}  // namespace rt
