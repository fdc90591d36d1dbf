// Stand-in until the DI block is built: its 16 registers hold what is
// written and nothing acts on them.
#include "runtime/hw/di.h"

#include "runtime/hw/io.h"

namespace rt {

namespace {

struct DiState {
  u32 regs[16];
};

DiState s_di;

}  // namespace

u32 diRead(u32 offset) { return s_di.regs[(offset >> 2) % 16]; }
void diWrite(u32 offset, u32 value) { s_di.regs[(offset >> 2) % 16] = value; }
void diRegister() { ioRegister(IoBlock::DI, {"DI", diRead, nullptr, diWrite}); }

// No disc commands yet, so nothing ever completes.
void onDi() {}
void onDiCover() {}
void diCoverInit() {}

}  // namespace rt
