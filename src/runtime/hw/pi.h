#pragma once
// The processor interface: interrupt causes and mask, and the guest's
// external interrupt line.
#include "runtime/base/types.h"
#include "runtime/hw/hw_state.h"
#include "runtime/os/os_calls.h"

namespace rt {

// Cause bits, one per device.
namespace pi {
constexpr u32 kDi = 0x4;
constexpr u32 kSi = 0x8;
constexpr u32 kExi = 0x10;
constexpr u32 kAi = 0x20;
constexpr u32 kDsp = 0x40;
constexpr u32 kVi = 0x100;
constexpr u32 kPeToken = 0x200;
constexpr u32 kPeFinish = 0x400;
constexpr u32 kCp = 0x800;
constexpr u32 kResetSwitch = 0x10000;  // reads 1: the switch is never pressed
}  // namespace pi

// Sets (on) or clears cause bits, then updates the line. piPending, which the
// safepoint asks, is in runtime/os/os_calls.h.
void piSetIrq(u32 bits, bool on);

// Whole registers, for the register window and the hardware state section.
u32 piRead(u32 offset);
void piWrite(u32 offset, u32 value);
void piRegister();

// Cause and mask for the hardware state section. The line follows the
// restored registers only at piRefreshLine, once every device is back.
void piSaveState(state::Writer& w);
StateApply piLoadState(state::Reader& r);
void piRefreshLine();

}  // namespace rt
