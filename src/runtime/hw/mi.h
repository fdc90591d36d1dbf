#pragma once
// The memory interface's registers: plain storage.
#include "runtime/base/types.h"
#include "runtime/hw/hw_state.h"

namespace rt {

u32 miRead(u32 offset);
void miWrite(u32 offset, u16 value);
void miRegister();

void miSaveState(state::Writer& w);
StateApply miLoadState(state::Reader& r);

}  // namespace rt
