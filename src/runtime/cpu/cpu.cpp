// Machine state, cache blocks, traps, string moves and the floating-point
// routines with exact results.
#include "runtime/cpu/cpu.h"

#include <cmath>
#include <cstring>

#include "ppc/fp.h"
#include "runtime/base/irq.h"
#include "runtime/base/log.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/codepatch.h"
#include "runtime/cpu/cpu_calls.h"

namespace rt {

namespace {

// Clears the low five bits, which gives the start of the 32-byte block that holds an address:
// 0x8000123F becomes 0x80001220.
constexpr u32 kBlockMask = 0xFFFFFFE0;

}  // namespace

void mtmsr(Ctx& ctx, u32 value, u32 ea) {
  ctx.msr = value;
  if (!(value & kMsrEE)) return;
  if (g_irqPending.load(std::memory_order_relaxed) || g_irqLine.load(std::memory_order_relaxed)) safepoint(ctx, ea);
}

void dcbz(Ctx&, u32 ea, u32 pc) {
  if (isIoAddr(ea)) return;
  u32 block = ea & kBlockMask;
  if (isVmAddr(block)) {
    // One table entry covers 4 KB. A null entry goes through vmMissAt, which gets pc so that a
    // fault can name this instruction.
    u8* page = g_vmWrite[(block - kVmBase) >> 12];
    if (!page) page = vmMissAt(block, true, pc);
    // ea & 0xFE0 is the block's offset in its page. An aligned 32-byte block cannot cross a page,
    // so one memset is enough.
    memset(page + (ea & 0xFE0), 0, 32);
    return;
  }
  memset(g_base + block, 0, 32);
}

// The mask keeps a block-aligned offset below 16 KB, so the write stays in that range whatever ea
// holds.
void dcbzl(Ctx&, u32 ea) { memset(g_base + kLockedCache + (ea & 0x3FE0), 0, 32); }

void dcbi(Ctx&, u32) {}

void icbi(Ctx&, u32 ea) {
  if (g_codeWatch == 1) codepatch::touched(ea & kBlockMask, 32);
}

void sc(Ctx&, u32) {}

void trap(Ctx& ctx, u32 ea) {
  // Debug traps in a loop would flood the log; the first ones tell the story.
  static u32 logged = 0;
  if (logged < 32) {
    ++logged;
    logf("cpu", "trap at %08X (lr=%08X)", ea, ctx.lr);
  }
}

void illegal(Ctx& ctx, u32 ea, u32 insn) {
  fatal("illegal instruction %08X at %08X (fn %s)", insn, ea, describeAddr(ctx.curFn).c_str());
}

void rfi(Ctx& ctx, u32 ea) { fatal("rfi at %08X outside the HLE'd context switch (srr0=%08X)", ea, ctx.srr0); }

void lswi(Ctx& ctx, u32 rd, u32 ea, u32 n, u32 pc) {
  u32 reg = rd & 31;
  for (u32 i = 0; i < n; ++i) {
    u32 shift = 24 - 8 * (i & 3);
    if ((i & 3) == 0) {
      if (i) reg = (reg + 1) & 31;
      // Cleared first because the bytes are ORed in. With n = 5 the fifth byte lands in the top of
      // the second register and its other three bytes stay zero.
      ctx.gpr[reg] = 0;
    }
    ctx.gpr[reg] |= loadAt<1>(ea + i, pc) << shift;
  }
}

void stswi(Ctx& ctx, u32 rs, u32 ea, u32 n, u32 pc) {
  for (u32 i = 0; i < n; ++i) {
    u32 reg = (rs + i / 4) & 31;
    storeAt<1>(ea + i, (ctx.gpr[reg] >> (24 - 8 * (i & 3))) & 0xFF, pc);
  }
}

f64 fres(f64 x) { return f64(f32(1.0 / x)); }

f64 frsqrte(f64 x) { return ppc::fp::frsqrte(x); }

u32 fctiw(Ctx& ctx, f64 x, bool toZero) {
  if (std::isnan(x)) return 0x80000000;
  f64 r;
  switch (toZero ? 1 : ctx.fpscr & 3) {
    case 0:  // nearest, ties to even, whatever the host's mode
      // 2.5 leaves remainder 0.5 and gives 2; 3.5 leaves -0.5 and gives 4. Infinity is kept apart
      // because its remainder is NaN.
      r = std::isinf(x) ? x : x - std::remainder(x, 1.0);
      break;
    case 1:
      r = std::trunc(x);
      break;
    case 2:
      r = std::ceil(x);
      break;
    default:
      r = std::floor(x);
      break;
  }
  // Tested after rounding: 2147483647.5 rounds to nearest as 2147483648 and must saturate before
  // the cast to i32.
  if (r >= 2147483648.0) return 0x7FFFFFFF;
  if (r < -2147483648.0) return 0x80000000;
  return u32(i32(r));
}

}  // namespace rt
