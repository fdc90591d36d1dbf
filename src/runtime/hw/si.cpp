// Stand-in until the SI block is built: its 64 registers hold what is
// written and nothing acts on them.
#include "runtime/hw/si.h"

#include "runtime/hw/io.h"

namespace rt {

namespace {

struct SiState {
  u32 regs[64];
};

SiState s_si;

}  // namespace

u32 siRead(u32 offset) { return s_si.regs[(offset >> 2) % 64]; }
void siWrite(u32 offset, u32 value) { s_si.regs[(offset >> 2) % 64] = value; }
void siRegister() { ioRegister(IoBlock::SI, {"SI", siRead, nullptr, siWrite}); }

void siPollAll() {}
void siPadsInit() {}

}  // namespace rt
