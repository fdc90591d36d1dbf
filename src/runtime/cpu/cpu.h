#pragma once
// System instructions that translated code and the interpreter hand to the
// runtime. `ea` is the instruction's own address unless a routine says it
// is the effective address.
#include "runtime/base/state.h"
#include "runtime/base/types.h"
#include "runtime/cpu/ctx.h"

namespace rt {

// Special-purpose registers other than XER, LR, CTR and the GQRs.
u32 mfspr(Ctx& ctx, u32 spr);
void mtspr(Ctx& ctx, u32 spr, u32 value);
// Guest time base: the high word for TBU (269), else the low word.
u32 mftb(Ctx& ctx, u32 tbr);
// Sets msr; enabling interrupts with one pending stops at a safepoint at ea.
void mtmsr(Ctx& ctx, u32 value, u32 ea);

// Cache blocks; ea is the effective address. dcbz names its instruction
// (pc), which a page fault in the paged window reports as SRR0.
void dcbz(Ctx& ctx, u32 ea, u32 pc);
void dcbzl(Ctx& ctx, u32 ea);
void dcbi(Ctx& ctx, u32 ea);
void icbi(Ctx& ctx, u32 ea);

void sc(Ctx& ctx, u32 ea);
void trap(Ctx& ctx, u32 ea);
[[noreturn]] void illegal(Ctx& ctx, u32 ea, u32 insn);
[[noreturn]] void rfi(Ctx& ctx, u32 ea);

// String loads and stores of n bytes at effective address ea, registers
// from rd (rs) upward, wrapping after gpr[31]; pc as for dcbz.
void lswi(Ctx& ctx, u32 rd, u32 ea, u32 n, u32 pc);
void stswi(Ctx& ctx, u32 rs, u32 ea, u32 n, u32 pc);

// Exact results where the processor has estimate tables.
f64 fres(f64 x);
f64 frsqrte(f64 x);
// fctiw/fctiwz: the 32-bit integer, saturated; NaN gives 0x80000000.
u32 fctiw(Ctx& ctx, f64 x, bool toZero);

// The "CPU " save-state section: SPR store, time-base offset, paged window.
void cpuSaveState(state::Writer& w);
void cpuLoadState(state::Reader& r);

}  // namespace rt
