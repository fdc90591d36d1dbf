// Stand-in until the AI block is built: its 4 registers hold what is
// written and nothing acts on them.
#include "runtime/hw/ai.h"

#include "runtime/hw/io.h"

namespace rt {

namespace {

struct AiState {
  u32 regs[4];
};

AiState s_ai;

}  // namespace

u32 aiRead(u32 offset) { return s_ai.regs[(offset >> 2) % 4]; }
void aiWrite(u32 offset, u32 value) { s_ai.regs[(offset >> 2) % 4] = value; }
void aiRegister() { ioRegister(IoBlock::AI, {"AI", aiRead, nullptr, aiWrite}); }

// No audio yet: neither event is ever armed.
void onAi() {}
void onAiCount() {}

}  // namespace rt
