#pragma once
// The external interface: registers, memory card, clock and SRAM.
#include "runtime/types.h"

namespace rt {

u32 exiRead(u32 offset);
void exiWrite(u32 offset, u32 value);
void exiRegister();
// The SRAM as a fresh console holds it.
void exiSramDefaults();
// Opens or creates the card image of slot A.
void exiCardInit();

}  // namespace rt
