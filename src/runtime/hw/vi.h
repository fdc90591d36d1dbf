#pragma once
// The video interface: registers, beam position, the external framebuffers
// and the retrace, the frame clock of the whole program.
#include "runtime/base/types.h"
#include "runtime/hw/hw_state.h"

namespace rt {

// Sum and maximum of retrace lateness in ticks since the per-frame hook
// last reported and reset them.
extern u64 g_viLateSumTb;
extern u64 g_viLateMaxTb;

u32 viRead(u32 offset);
void viWrite(u32 offset, u16 value);
void viRegister();

// Retrace rate: 60 means the console's 59.94 Hz; applies from the next
// retrace on.
void viSetRate(int rate);
f64 viRate();
// Retrace period in time-base ticks.
u64 viPeriod();
u32 viRetraceCount();
bool viIsFramebuffer(u32 address);
u32 viFlipCount();
// The current front framebuffer, 0 before the first.
u32 viFrontBuffer();
// The framebuffer shown before the front one; 0 until the VI has shown two.
u32 viPreviousBuffer();
// Displayed lines of the framebuffer.
u32 viXfbLines();
// Whether a copy to `destination` with `stride` bytes per line starts on a
// line of the front or the previous framebuffer; `lines` is always set.
bool viLocateCopy(u32 destination, u32 stride, u32& line, u32& lines);

// Retrace (event slot 0).
void onVi();
// Arms the first retrace one period from now.
void viStartRetrace();
// Back to the power-on state, rate and lateness average included.
void viReset();

// The video interface's part of the hardware state section: registers,
// the two retrace times, the retrace count, the framebuffer list and the
// front and previous buffers. Loading rebases the times; applying derives
// the horizontal scale again.
void viSaveState(state::Writer& w);
StateApply viLoadState(state::Reader& r);

}  // namespace rt
