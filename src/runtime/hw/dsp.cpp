// Stand-in until the DSP block is built: its 32 registers hold what is
// written and nothing acts on them.
#include "runtime/hw/dsp.h"

#include "runtime/hw/io.h"

namespace rt {

namespace {

struct DspState {
  u16 regs[32];
};

DspState s_dsp;

}  // namespace

u32 dspRead(u32 offset) { return s_dsp.regs[(offset >> 1) % 32]; }
void dspWrite(u32 offset, u16 value) { s_dsp.regs[(offset >> 1) % 32] = value; }
void dspRegister() { ioRegister(IoBlock::DSP, {"DSP", dspRead, dspWrite, nullptr}); }

// No ARAM DMA yet.
void onAram() {}

}  // namespace rt
