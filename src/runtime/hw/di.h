#pragma once
// The disc interface: registers and command completion.
#include "runtime/types.h"

namespace rt {

u32 diRead(u32 offset);
void diWrite(u32 offset, u32 value);
void diRegister();
// Command completion (event slot 2) and the cover (slot 10).
void onDi();
void onDiCover();
// Closes the cover before the guest first looks.
void diCoverInit();

}  // namespace rt
