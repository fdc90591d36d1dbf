#pragma once
// The disc interface: registers, command completion and the disc change.
#include "runtime/base/types.h"
#include "runtime/hw/hw_state.h"

namespace rt {

u32 diRead(u32 offset);
void diWrite(u32 offset, u32 value);
void diRegister();
// Command completion (event slot 2) and the cover (slot 10).
void onDi();
void onDiCover();
// Closes the cover before the guest first looks and reads J5_DVD_SPEED.
void diInit();

// Divides the read delay by max(1, x): the boot-logo skip loads faster.
void setDvdBoost(f64 x);
// The game asks for disc n (0 or 1).
void diWantDisc(int n);
// The player chose a disc image; any thread. The next retrace acts on it.
void diDiscChosen();
// Registers, the command in flight, the disc in the drive and the disc
// change. A state saved with the other disc puts that disc in the drive.
void diSaveState(state::Writer& w);
StateApply diLoadState(state::Reader& r);

// The retrace's part: a disc chosen since the last retrace restarts a
// pending disc change.
void diRetrace();

}  // namespace rt
