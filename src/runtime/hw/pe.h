#pragma once
// The pixel engine's registers: tokens and the draw-done signal.
#include "runtime/base/types.h"
#include "runtime/hw/hw_state.h"

namespace rt {

// A token command reached the command processor; irq is its interrupt flag.
void peToken(u16 token, bool irq);
// A draw-done command reached the command processor.
void peFinish();

u32 peRead(u32 offset);
void peWrite(u32 offset, u16 value);
void peRegister();

void peSaveState(state::Writer& w);
StateApply peLoadState(state::Reader& r);

}  // namespace rt
