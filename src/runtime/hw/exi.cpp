// Stand-in until the EXI block is built: its 15 registers hold what is
// written and nothing acts on them.
#include "runtime/hw/exi.h"

#include "runtime/hw/io.h"

namespace rt {

namespace {

struct ExiState {
  u32 regs[15];
};

ExiState s_exi;

}  // namespace

u32 exiRead(u32 offset) { return s_exi.regs[(offset >> 2) % 15]; }
void exiWrite(u32 offset, u32 value) { s_exi.regs[(offset >> 2) % 15] = value; }
void exiRegister() { ioRegister(IoBlock::EXI, {"EXI", exiRead, nullptr, exiWrite}); }

// No SRAM or card yet.
void exiSramDefaults() {}
void exiCardInit() {}

}  // namespace rt
