#pragma once
// The 16 MiB auxiliary RAM and its DMA to and from main memory.
#include "runtime/base/types.h"
#include "runtime/hw/hw_state.h"

namespace rt {

constexpr u32 kAramSize = 0x1000000;

// Start of the ARAM; the microcode emulations read and write it directly.
u8* aramBase();
// Reads J5_ARAM_LOG (the devices' start).
void aramInit();

// One DMA as the DSP registers describe it, addresses and length already
// masked to 32-byte units.
struct AramDma {
  u32 main;
  u32 aram;
  u32 length;
  bool toMain;  // ARAM to main memory
};

// Copies at once, the ARAM side wrapping at 16 MiB; false, with nothing
// copied, when the main-memory range is outside guest memory.
bool aramTransfer(const AramDma& dma);

// Field 39 of the section: the size, then every byte.
void aramSaveState(state::Writer& w);
StateApply aramLoadState(state::Reader& r);

}  // namespace rt
