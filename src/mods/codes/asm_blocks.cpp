// Gecko C0 and C2 blocks: PowerPC code carried by a code, copied into a
// fixed pool of guest memory. C2 blocks are hooked into the game's code by
// the Gecko pass; C0 blocks run here, once a retrace, in the interpreter.
#include <map>

#include "mods/codes/codes_internal.h"
#include "runtime/base/log.h"
#include "runtime/cpu/interp.h"
#include "runtime/os/threads.h"

namespace rt::mods {

namespace {

// The free stretch between the console's exception vectors and the
// executable: 6 KiB for every code's blocks. Slots are never freed, so the
// pool itself bounds the slot map.
constexpr u32 kPoolStart = 0x80001800;
constexpr u32 kPoolEnd = 0x80003000;
// A C0 block is a short routine; one that runs longer than this in a frame
// is taken for a runaway loop.
constexpr u64 kBlockInstructions = 1000000;

struct AsmSlot {
  u32 address = 0;
  u64 size = 0;
};

u32 s_asmNext = kPoolStart;
std::map<std::string, AsmSlot> s_asmSlots;
bool s_said = false;

}  // namespace

u32 placeBlock(const Code& code, u64 line, const Pair* words, u64 lines) {
  const u64 size = lines * 8;
  const std::string key = std::to_string(code.kind) + code.name + "#" + std::to_string(line);
  u32 slot;
  auto it = s_asmSlots.find(key);
  if (it != s_asmSlots.end() && it->second.size >= size) {
    slot = it->second.address;
  } else if (u64(s_asmNext) + size <= kPoolEnd) {
    slot = s_asmNext;
    s_asmSlots[key] = {slot, size};
    s_asmNext += u32((size + 31) & ~u64(31));
  } else {
    if (!s_said) {
      s_said = true;
      logf("mods", "code '%s': no room left for its PowerPC code (6 KiB for all codes' C0 / C2 blocks)",
           code.name.c_str());
    }
    return 0;
  }
  // Written through the engine's stores: an unchanged block costs nothing.
  for (u64 k = 0; k < lines; ++k) {
    write32(slot + u32(8 * k), words[k].address);
    write32(slot + u32(8 * k) + 4, words[k].value);
  }
  return slot;
}

std::string runBlock(u32 slot) {
  Ctx& ctx = curCtx();
  const Ctx saved = ctx;
  // A stack 4 KiB below the game's, the block's own address in r15, and a
  // link register of 0 so its blr ends the run.
  ctx.gpr[1] = (ctx.gpr[1] & ~15u) - 4096;
  ctx.gpr[15] = slot;
  ctx.lr = 0;
  const BoundedEnd end = interpretBounded(ctx, slot, kBlockInstructions);
  ctx = saved;
  switch (end) {
    case BoundedEnd::Returned:
      return {};
    case BoundedEnd::TooLong:
      return "Its PowerPC code ran past 1,000,000 instructions in one frame, so it was stopped for this run.";
    case BoundedEnd::Illegal:
      return "Its PowerPC code holds an instruction the GameCube does not have, so it was stopped for this run.";
    case BoundedEnd::NoInterpreter:
      break;
  }
  return "This build has no interpreter to run its PowerPC code.";
}

}  // namespace rt::mods
