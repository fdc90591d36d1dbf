#pragma once
// The hardware-register window as the access rule sees it.
#include "runtime/types.h"

namespace rt {

// Register reads and writes of 1, 2 or 4 bytes in [0xC8000000, 0xE0000000).
u32 ioRead(u32 ea, u32 size);
void ioWrite(u32 ea, u32 value, u32 size);

// An unmasked processor-interface interrupt is pending.
bool piPending();

}  // namespace rt
