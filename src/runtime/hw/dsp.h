#pragma once
// The DSP interface: mailbox, ARAM DMA and the audio DMA registers.
#include "runtime/base/types.h"

namespace rt {

u32 dspRead(u32 offset);
void dspWrite(u32 offset, u16 value);
void dspRegister();
// ARAM DMA completion (event slot 4).
void onAram();

}  // namespace rt
