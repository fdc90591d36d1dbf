// Stand-in until the VI block is built: its 64 registers hold what is
// written and nothing acts on them.
#include "runtime/hw/vi.h"

#include "runtime/hw/io.h"

namespace rt {

namespace {

struct ViState {
  u16 regs[64];
};

ViState s_vi;

}  // namespace

u32 viRead(u32 offset) { return s_vi.regs[(offset >> 1) % 64]; }
void viWrite(u32 offset, u16 value) { s_vi.regs[(offset >> 1) % 64] = value; }
void viRegister() { ioRegister(IoBlock::VI, {"VI", viRead, viWrite, nullptr}); }

// No video timing yet: the retrace is never armed.
void onVi() {}
void viStartRetrace() {}

}  // namespace rt
