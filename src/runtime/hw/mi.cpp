// Memory interface: protection and statistics registers that the game only
// programs; nothing behind them needs emulating, so they hold what is written.
#include "runtime/hw/mi.h"

#include "runtime/hw/io.h"

namespace rt {

namespace {

struct MiState {
  u16 regs[128];
};

MiState s_mi;

}  // namespace

u32 miRead(u32 offset) { return s_mi.regs[(offset >> 1) & 0x7F]; }
void miWrite(u32 offset, u16 value) { s_mi.regs[(offset >> 1) & 0x7F] = value; }
void miRegister() {
  s_mi = MiState{};  // power-on
  ioRegister(IoBlock::MI, {"MI", miRead, miWrite, nullptr});
}

void miSaveState(state::Writer& w) { w.put(s_mi.regs); }

StateApply miLoadState(state::Reader& r) {
  MiState next{};
  r.get(next.regs);
  return [next] { s_mi = next; };
}

}  // namespace rt
