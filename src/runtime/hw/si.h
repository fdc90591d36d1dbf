#pragma once
// The serial interface: registers and the pads.
#include "runtime/types.h"

namespace rt {

u32 siRead(u32 offset);
void siWrite(u32 offset, u32 value);
void siRegister();
// Polls every pad (event slot 6).
void siPollAll();
// Pad 0 present, 1-3 absent, all at rest.
void siPadsInit();

}  // namespace rt
