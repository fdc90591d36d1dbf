/*
 * Executes guest PowerPC code one instruction at a time, directly on the registers of a Ctx. The
 * entry points look up two scheduler symbols and then enter run, which loops over fetch, decode
 * and one large switch. A guest call goes through call, which uses the host function when the
 * table has one and otherwise nests another run, so guest call depth becomes host stack depth and
 * a guest return is a host return. The instruction budget in s_bound is shared by the nested runs
 * on its context; interpretBounded installs it and puts the outer one back afterwards.
 */
#include "runtime/cpu/interp.h"

#include <bit>
#include <cmath>

#include "ppc/forms.h"
#include "ppc/fp.h"
#include "ppc/semantics.h"
#include "runtime/base/irq.h"
#include "runtime/base/log.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/cpu.h"
#include "runtime/cpu/cpu_calls.h"
#include "runtime/cpu/current.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/psq.h"
#include "runtime/cpu/tables.h"
#include "runtime/cpu/vm.h"

namespace rt {

// Grows when a run ends, not while it is going, and a nested run adds its own passes separately.
u64 g_interpInsns = 0;

namespace {

using ppc::Inst;
using ppc::Op;
namespace fp = ppc::fp;

// Set by the first message from interpret; later entries stay quiet unless s_logAll is 1.
bool s_logged = false;
int s_logAll = -1;  // J5_INTERP_LOG, read on the first entry

constexpr u32 kPollMask = 0x3FF;  // poll before the 1st and every 1,024th instruction

// The run of interpretBounded, if any: on which context, what is left of
// it, and why it stopped. Nested interpreter runs on that context count
// against it; the host stack bounds how deep they may nest.
constexpr u32 kBoundedDepth = 256;
struct Bound {
  // Compared by address when a run starts. Null means that no budget applies, either because there
  // is no bounded run or because a safepoint has set it aside.
  const Ctx* ctx = nullptr;
  // Instructions that may still start, over all nested levels together.
  u64 left = 0;
  // Levels of run now on the host stack for this context, kept by the Depth guard in run.
  u32 depth = 0;
  // Returned also stands for "still going": boundedStep lets instructions through only while end
  // has this value.
  BoundedEnd end = BoundedEnd::Returned;
};
Bound s_bound;

// False once the bounded run must stop (and from then on, so every level
// of it returns).
bool boundedStep() {
  if (s_bound.end != BoundedEnd::Returned) return false;
  // Tested before the decrement, so a limit of 3 lets three instructions run and stops the fourth,
  // and a limit of 0 runs nothing.
  if (s_bound.left == 0) {
    s_bound.end = BoundedEnd::TooLong;
    return false;
  }
  --s_bound.left;
  return true;
}

// A safepoint inside a bounded run may deliver interrupts onto its context:
// the game's handlers run unbounded.
void boundedSafepoint(Ctx& ctx, u32 pc) {
  // With ctx null, a run that a handler starts on this same context sees itself as unbounded and
  // uses up neither budget nor depth. The other fields keep their values for when the bounded run
  // goes on.
  const Ctx* held = s_bound.ctx;
  s_bound.ctx = nullptr;
  safepoint(ctx, pc);
  s_bound.ctx = held;
}

// Declared ahead because call and run use each other.
void run(Ctx& ctx, u32 ea);

// The scheduler and the context save it calls, by name (see ThreadHooks).
u32 s_selectThread = 0;
// Both symbols are 0 until readNames has run.
u32 s_saveContext = 0;

// A guest call: translated code where there is some, else a nested run.
void call(Ctx& ctx, u32 target) {
  // Returns when the guest function does. Linking callers set ctx.lr beforehand; tail calls leave
  // it as it was.
  if (HostFn fn = lookupFn(target)) return fn(ctx);
  run(ctx, target);
}

// The branch condition on the 5-bit BO field; decrements ctr when BO asks.
bool bcOk(Ctx& ctx, u32 bo, u32 bi) {
  bool ok = true;
  if (!(bo & 0x04)) {
    // Done whatever the condition bit says, so a branch must call this exactly once. The test uses
    // the new value: ctr 1 becomes 0, which fails a branch-while-nonzero (BO 16) and passes a
    // branch-on-zero (BO 18). A ctr of 0 wraps to 0xFFFFFFFF and counts as nonzero.
    ctx.ctr -= 1;
    ok = (ctx.ctr != 0) != bool(bo & 0x02);
  }
  // BO bit 0x10 ignores the condition; otherwise bit 0x08 is the value the CR bit must have. BO 12
  // branches when the bit is set, BO 4 when it is clear, and both leave ctr alone.
  if (!(bo & 0x10)) ok = ok && ppc::crBit(ctx.cr, bi) == ((bo >> 3) & 1);
  return ok;
}

// The form for bcctr, where ctr holds the target and so must not be decremented.
bool crOk(const Ctx& ctx, u32 bo, u32 bi) { return (bo & 0x10) || ppc::crBit(ctx.cr, bi) == ((bo >> 3) & 1); }

bool trapHolds(u32 to, u32 a, u32 b) {
  // The first two bits compare signed and the last two unsigned. With a = 0xFFFFFFFF and b = 1, a
  // is less when signed (0x10) but greater when unsigned (0x01).
  return ((to & 0x10) && i32(a) < i32(b)) || ((to & 0x08) && i32(a) > i32(b)) || ((to & 0x04) && a == b) ||
         ((to & 0x02) && a < b) || ((to & 0x01) && a > b);
}

// Paired-single load/store of the float types (GQR type 0 to 3) inline,
// the integer types through the quantising routines.
void psqLoad(Ctx& ctx, u32 fd, u32 ea, bool w, u32 gqr, u32 pc) {
  // The load type sits in GQR bits 16 to 18, counted from the low end, and the store type in bits
  // 0 to 2. The top bit of either field, 0x40000 here and 0x4 in psqStore, marks the integer
  // types.
  if (gqr & 0x40000) return psqLoadQ(ctx, fd, ea, w, gqr, pc);
  // Both words are read before either slot is written, so the register changes only after the
  // second load has gone through. With w set just one word is read and slot 1 becomes 1.0.
  f64 a = s2d(loadAt<4>(ea, pc));
  f64 b = w ? 1.0 : s2d(loadAt<4>(ea + 4, pc));
  ctx.ps0[fd] = a;
  ctx.ps1[fd] = b;
}

void psqStore(Ctx& ctx, u32 fs, u32 ea, bool w, u32 gqr, u32 pc) {
  if (gqr & 0x4) return psqStoreQ(ctx, fs, ea, w, gqr, pc);
  storeAt<4>(ea, d2s(ctx.ps0[fs]), pc);
  if (!w) storeAt<4>(ea + 4, d2s(ctx.ps1[fs]), pc);
}

// Runs from ea until a taken bclr without link, a tail call, the scheduler's save point or the end
// of a budget. Registers live in ctx throughout, with no cached copies, so callees and interrupt
// handlers see current values.
void run(Ctx& ctx, u32 ea) {
  u32 pc = ea;
  u32 count = 0;
  u32* g = ctx.gpr;
  f64* p0 = ctx.ps0;
  f64* p1 = ctx.ps1;
  // A destructor does the adding because the switch returns from many places. It holds a
  // reference, so it sees the final count.
  struct Tally {
    u32& n;
    ~Tally() { g_interpInsns += n; }
  } tally{count};
  // Decided once at entry. A level that starts inside a safepoint of a bounded run therefore stays
  // unbounded until it returns.
  const bool bounded = s_bound.ctx == &ctx;
  // Keeps s_bound.depth balanced on every return path. It remembers its own flag, so an unbounded
  // level never changes the depth.
  struct Depth {
    bool on;
    Depth(bool b) : on(b) {
      if (on) ++s_bound.depth;
    }
    ~Depth() {
      if (on) --s_bound.depth;
    }
  } depth{bounded};
  // Only records the reason: the first boundedStep below then fails, so level 257 leaves without
  // executing anything and the levels above it follow at their next step.
  if (bounded && s_bound.depth > kBoundedDepth) s_bound.end = BoundedEnd::TooLong;

  for (;; ++count) {
    if (bounded) [[unlikely]] {
      // Also how a stop spreads outward: when a nested run returns early, the caller's loop comes
      // back here and returns too.
      if (!boundedStep()) return;
      if ((count & kPollMask) == 0 && g_irqPending.load(std::memory_order_relaxed)) boundedSafepoint(ctx, pc);
    } else if ((count & kPollMask) == 0 && g_irqPending.load(std::memory_order_relaxed)) {
      // Taken between instructions, so the previous one is complete and pc is the next to execute.
      safepoint(ctx, pc);
    }
    // A fetch from a window page the guest has not mapped takes the data
    // storage path, with the fetch address as both DAR and SRR0: no
    // instruction storage exception is delivered here, and the pager that
    // maps data pages maps the module's code pages the same way.
    u32 word = loadAt<4>(pc, pc);
    Inst in{word};
    Op op = ppc::decode(word);
    // The fall-through address. Branch cases overwrite it to stay in this loop, and linking
    // branches store it in lr.
    u32 next = pc + 4;
    // Decoded for every form before the opcode is looked at, so the meaning depends on the case:
    // GPR or FPR numbers, CR bit numbers in the crand group, and in conditional branches d is BO
    // and a is BI.
    const u32 d = in.rd(), a = in.ra(), b = in.rb(), c = in.rc();
    const bool rc = in.rcBit();
    // As a base, register number 0 means the constant 0, not gpr[0]. Update forms skip this helper
    // and read g[a] directly, since they write the address back to that register.
    auto ra0 = [&] { return a ? g[a] : 0u; };
    auto eaD = [&] { return ra0() + in.simm(); };
    auto eaX = [&] { return ra0() + g[b]; };
    // The summary overflow bit goes into the CR field with the comparison against zero, so ctx.so
    // has to be current before this runs.
    auto rec0 = [&](u32 v) {
      if (rc) ctx.cr[0] = ppc::rec(v, ctx.so);
    };
    // Copies status from fpscr, so a case that changes fpscr must store the new value first.
    auto rec1 = [&] {
      if (rc) ctx.cr[1] = fp::rec(ctx.fpscr);
    };
    auto setD = [&](u32 v) {
      g[d] = v;
      rec0(v);
    };
    // Logic, rotate and shift forms are encoded the other way round: the source is in the rd field
    // and the result goes to ra.
    auto setA = [&](u32 v) {
      g[a] = v;
      rec0(v);
    };
    auto carryD = [&](ppc::Carry s) {
      g[d] = s.r;
      ctx.ca = s.ca;
      rec0(s.r);
    };
    // Scalar results: double precision into ps0, single into both slots.
    auto fD = [&](f64 v) {
      // Slot 1 keeps its old value after a double-precision result.
      p0[d] = v;
      rec1();
    };
    auto fS = [&](f64 v) {
      p0[d] = p1[d] = v;
      rec1();
    };
    // Copies both slots, so the destination may also be a source: ps_merge10 with d equal to a
    // still reads both old values.
    auto P = [&](u32 r) { return fp::Pair{p0[r], p1[r]}; };
    auto pMove = [&](fp::Pair v) {
      p0[d] = v.p0;
      p1[d] = v.p1;
    };
    auto pD = [&](fp::Pair v) {
      pMove(v);
      rec1();
    };
    // The result goes both to the CR field the instruction names and to the condition bits of
    // fpscr.
    auto compare = [&](f64 x, f64 y) {
      u8 code = fp::cmpCode(x, y);
      ctx.cr[in.crfd()] = code;
      ctx.fpscr = fp::withFpcc(ctx.fpscr, code);
    };

    switch (op) {
      // Integer arithmetic with immediates.
      case Op::addi:
        // With ra = 0 this loads a plain constant, the usual li; addis does the same for the upper
        // half.
        g[d] = ra0() + in.simm();
        break;
      case Op::addis:
        g[d] = ra0() + (in.uimm() << 16);
        break;
      case Op::mulli:
        g[d] = g[a] * in.simm();
        break;
      case Op::subfic: {
        // Subtraction is done as ~ra + imm + 1, and the carry means "no borrow". 5 - 3 gives 2
        // with carry 1; 3 - 5 gives 0xFFFFFFFE with carry 0.
        auto s = ppc::addCarry(~g[a], in.simm(), 1);
        g[d] = s.r;
        ctx.ca = s.ca;
        break;
      }
      case Op::addic: {
        auto s = ppc::addCarry(g[a], in.simm(), 0);
        g[d] = s.r;
        ctx.ca = s.ca;
        break;
      }
      case Op::addic_rc: {
        auto s = ppc::addCarry(g[a], in.simm(), 0);
        g[d] = s.r;
        ctx.ca = s.ca;
        ctx.cr[0] = ppc::rec(s.r, ctx.so);
        break;
      }
      case Op::cmpi:
        // The signed compare extends the immediate's sign and the unsigned one does not: 0xFFFF
        // means -1 here but 65535 in cmpli.
        ctx.cr[in.crfd()] = ppc::cmpS(g[a], in.simm(), ctx.so);
        break;
      case Op::cmpli:
        ctx.cr[in.crfd()] = ppc::cmpU(g[a], in.uimm(), ctx.so);
        break;
      case Op::cmp:
        ctx.cr[in.crfd()] = ppc::cmpS(g[a], g[b], ctx.so);
        break;
      case Op::cmpl:
        ctx.cr[in.crfd()] = ppc::cmpU(g[a], g[b], ctx.so);
        break;

      // Logical immediates and rotates.
      case Op::ori:
        g[a] = g[d] | in.uimm();
        break;
      case Op::oris:
        g[a] = g[d] | (in.uimm() << 16);
        break;
      case Op::xori:
        g[a] = g[d] ^ in.uimm();
        break;
      case Op::xoris:
        g[a] = g[d] ^ (in.uimm() << 16);
        break;
      case Op::andi_rc:
        g[a] = g[d] & in.uimm();
        ctx.cr[0] = ppc::rec(g[a], ctx.so);
        break;
      case Op::andis_rc:
        g[a] = g[d] & (in.uimm() << 16);
        ctx.cr[0] = ppc::rec(g[a], ctx.so);
        break;
      case Op::rlwinm:
        // Rotate and mask covers shifts and field extracts. With sh 8, mb 24 and me 31, 0x12345678
        // rotates to 0x34567812 and the mask leaves 0x12, the old top byte.
        setA(ppc::rotl(g[d], in.sh()) & ppc::mask(in.mb(), in.me()));
        break;
      case Op::rlwnm:
        setA(ppc::rotl(g[d], g[b]) & ppc::mask(in.mb(), in.me()));
        break;
      case Op::rlwimi: {
        u32 m = ppc::mask(in.mb(), in.me());
        // Bits outside the mask come from the old ra, so this inserts a field without disturbing
        // its neighbours.
        setA((ppc::rotl(g[d], in.sh()) & m) | (g[a] & ~m));
        break;
      }

      // XO-form arithmetic: the OE forms are the plain forms.
      case Op::add:
        setD(g[a] + g[b]);
        break;
      case Op::subf:
        // The order is rb minus ra, the reverse of how the operands are written.
        setD(g[b] - g[a]);
        break;
      case Op::neg:
        setD(0u - g[a]);
        break;
      case Op::mullw:
        setD(g[a] * g[b]);
        break;
      case Op::mulhw:
        setD(ppc::mulhw(g[a], g[b]));
        break;
      case Op::mulhwu:
        setD(ppc::mulhwu(g[a], g[b]));
        break;
      case Op::divw:
        setD(ppc::divw(g[a], g[b]));
        break;
      case Op::divwu:
        setD(ppc::divwu(g[a], g[b]));
        break;
      case Op::addc:
        carryD(ppc::addCarry(g[a], g[b], 0));
        break;
      case Op::adde:
        // Uses the carry left by an earlier addc or adde, which is how guest code adds 64-bit
        // numbers in two halves. Each carrying form must leave ctx.ca exact for the next one.
        carryD(ppc::addCarry(g[a], g[b], ctx.ca));
        break;
      case Op::addze:
        carryD(ppc::addCarry(g[a], 0, ctx.ca));
        break;
      case Op::addme:
        carryD(ppc::addCarry(g[a], 0xFFFFFFFFu, ctx.ca));
        break;
      case Op::subfc:
        carryD(ppc::addCarry(~g[a], g[b], 1));
        break;
      case Op::subfe:
        carryD(ppc::addCarry(~g[a], g[b], ctx.ca));
        break;
      case Op::subfze:
        carryD(ppc::addCarry(~g[a], 0, ctx.ca));
        break;
      case Op::subfme:
        carryD(ppc::addCarry(~g[a], 0xFFFFFFFFu, ctx.ca));
        break;

      // X-form logic and shifts.
      case Op::and_:
        setA(g[d] & g[b]);
        break;
      case Op::andc:
        setA(g[d] & ~g[b]);
        break;
      case Op::or_:
        setA(g[d] | g[b]);
        break;
      case Op::orc:
        setA(g[d] | ~g[b]);
        break;
      case Op::xor_:
        setA(g[d] ^ g[b]);
        break;
      case Op::nand:
        setA(~(g[d] & g[b]));
        break;
      case Op::nor:
        setA(~(g[d] | g[b]));
        break;
      case Op::eqv:
        setA(~(g[d] ^ g[b]));
        break;
      case Op::slw:
        setA(ppc::slw(g[d], g[b]));
        break;
      case Op::srw:
        setA(ppc::srw(g[d], g[b]));
        break;
      case Op::cntlzw:
        setA(ppc::cntlzw(g[d]));
        break;
      case Op::extsb:
        setA(ppc::extsb(g[d]));
        break;
      case Op::extsh:
        setA(ppc::extsh(g[d]));
        break;
      case Op::sraw: {
        auto s = ppc::sraw(g[d], g[b]);
        ctx.ca = s.ca;
        setA(s.r);
        break;
      }
      case Op::srawi: {
        auto s = ppc::srawi(g[d], in.sh());
        // The carry says that a negative value lost one bits, so a following addze rounds toward
        // zero: -3 shifted by 1 gives -2 with carry 1, and addze makes it -1.
        ctx.ca = s.ca;
        setA(s.r);
        break;
      }

      // Condition register and XER.
      case Op::mfcr:
        g[d] = ctx.getcr();
        break;
      case Op::mtcrf:
        ctx.mtcrf(in.fxm(), g[d]);
        break;
      case Op::mcrf:
        ctx.cr[in.crfd()] = ctx.cr[in.crfs()];
        break;
      case Op::mcrxr:
        // Packs SO, OV and CA into one field before clearing them: SO and CA set gives 8 + 2 = 10.
        // The lowest bit is always 0.
        ctx.cr[in.crfd()] = u8(ctx.so << 3 | ctx.ov << 2 | ctx.ca << 1);
        ctx.so = ctx.ov = ctx.ca = 0;
        break;
      case Op::crand:
      case Op::crandc:
      case Op::creqv:
      case Op::crnand:
      case Op::crnor:
      case Op::cror:
      case Op::crorc:
      case Op::crxor: {
        // Both bits are read before setCrBit writes, so the target may be one of the sources.
        u32 x = ppc::crBit(ctx.cr, a), y = ppc::crBit(ctx.cr, b);
        u32 v = op == Op::crand    ? x & y
                : op == Op::crandc ? x & (y ^ 1)
                : op == Op::creqv  ? (x ^ y) ^ 1
                : op == Op::crnand ? (x & y) ^ 1
                : op == Op::crnor  ? (x | y) ^ 1
                : op == Op::cror   ? x | y
                : op == Op::crorc  ? x | (y ^ 1)
                                   : x ^ y;
        ppc::setCrBit(ctx.cr, d, v);
        break;
      }

      // Branches.
      case Op::b: {
        // Without the absolute bit the displacement counts from this instruction, not from the
        // next one.
        u32 t = (in.aa() ? 0 : pc) + in.li();
        if (in.lk()) {
          ctx.lr = next;
          // Matches only in a run that began at the scheduler's own entry, since ea is where this
          // level started. The test for a nonzero s_saveContext keeps two unknown symbols, both 0,
          // from matching.
          if (t == s_saveContext && ea == s_selectThread && s_saveContext && g_threadHooks.savePoint) {
            // The scheduler's context save: the rest of it runs inside.
            g_threadHooks.savePoint(ctx, next, run);
            // The hook has already run everything from next onward, so going on here would execute
            // it twice.
            return;
          }
          call(ctx, t);
        } else if (t != ea && lookupOrig(t)) {
          // A tail call of a hooked function: its host replacement runs,
          // never the guest body it replaces.
          return call(ctx, t);
        } else {
          // Stays in this level. The t != ea test above lets the body of a hooked function loop
          // back to its own entry without starting its replacement.
          next = t;
        }
        break;
      }
      case Op::bc: {
        u32 t = (in.aa() ? 0 : pc) + in.bd();
        if (in.lk()) {
          // lr is set whether or not the branch is taken. bcOk comes first in the test below, so
          // ctr is also decremented when the target is the next instruction.
          ctx.lr = next;
          // bcl to the next instruction only reads the address.
          if (bcOk(ctx, d, a) && t != next) call(ctx, t);
        } else if (bcOk(ctx, d, a)) {
          next = t;
        }
        break;
      }
      case Op::bclr:
        if (in.lk()) {
          // Read before lr is overwritten, because the old lr is the target.
          u32 t = ctx.lr;
          ctx.lr = next;
          if (bcOk(ctx, d, a)) call(ctx, t);
        } else if (bcOk(ctx, d, a)) {
          // A guest return ends this level and continues in whoever called run. The value in lr is
          // not consulted; the host stack decides where execution goes on.
          return;
        }
        break;
      case Op::bcctr:
        if (in.lk()) {
          ctx.lr = next;
          if (crOk(ctx, d, a)) call(ctx, ctx.ctr);
        } else if (crOk(ctx, d, a)) {
          // lr is left alone and nothing runs after the call, so the callee's return also ends
          // this level.
          return call(ctx, ctx.ctr);  // a tail call
        }
        break;

      // System.
      case Op::sc:
        rt::sc(ctx, pc);
        break;
      case Op::rfi:
        // Does not return, so control never falls into the next case.
        rt::rfi(ctx, pc);
      case Op::twi:
        // trap logs and comes back, so execution goes on with the next instruction.
        if (trapHolds(d, g[a], in.simm())) trap(ctx, pc);
        break;
      case Op::tw:
        if (d == 31 || trapHolds(d, g[a], g[b])) trap(ctx, pc);
        break;
      case Op::mfspr: {
        u32 spr = in.spr();
        // XER, LR, CTR and the eight GQRs (SPR 912 to 919) live in Ctx fields and are handled
        // here; the rest go to mfspr. XER is put together from its split fields on each read.
        if (spr == ppc::kSprXer)
          g[d] = ctx.getxer();
        else if (spr == ppc::kSprLr)
          g[d] = ctx.lr;
        else if (spr == ppc::kSprCtr)
          g[d] = ctx.ctr;
        else if (spr >= 912 && spr <= 919)
          g[d] = ctx.gqr[spr - 912];
        else
          g[d] = mfspr(ctx, spr);
        break;
      }
      case Op::mtspr: {
        u32 spr = in.spr(), v = g[d];
        // setxer splits the value into so, ov, ca and the byte count, which the arithmetic and
        // string cases then use separately.
        if (spr == ppc::kSprXer)
          ctx.setxer(v);
        else if (spr == ppc::kSprLr)
          ctx.lr = v;
        else if (spr == ppc::kSprCtr)
          ctx.ctr = v;
        else if (spr >= 912 && spr <= 919)
          ctx.gqr[spr - 912] = v;
        else
          mtspr(ctx, spr, v);
        break;
      }
      case Op::mftb:
        g[d] = mftb(ctx, in.spr());
        break;
      case Op::mfmsr:
        g[d] = ctx.msr;
        break;
      case Op::mtmsr:
        mtmsr(ctx, g[d], pc);
        break;
      case Op::mfsr:
        g[d] = mfsr(ctx, in.sr());
        break;
      case Op::mfsrin:
        // The top four address bits choose one of the 16 segment registers: 0x80000000 selects
        // number 8.
        g[d] = mfsr(ctx, g[b] >> 28);
        break;
      case Op::mtsr:
        mtsr(ctx, in.sr(), g[d]);
        break;
      case Op::mtsrin:
        mtsr(ctx, g[b] >> 28, g[d]);
        break;
      case Op::tlbie:
        tlbie(ctx, g[b]);
        break;
      case Op::dcbz:
        dcbz(ctx, eaX(), pc);
        break;
      case Op::dcbi:
        dcbi(ctx, eaX());
        break;
      case Op::icbi:
        icbi(ctx, eaX());
        break;
      // These have no effect here. Each instruction word is fetched from guest memory again on
      // every pass, so modified code needs no flush to be seen by this loop.
      case Op::dcbst:
      case Op::dcbf:
      case Op::dcbt:
      case Op::dcbtst:
      case Op::sync:
      case Op::isync:
      case Op::eieio:
      case Op::tlbsync:
        break;

      // Integer loads and stores; update forms write the address back after the access.
      case Op::lwz:
        g[d] = loadAt<4>(eaD(), pc);
        break;
      case Op::lwzx:
        g[d] = loadAt<4>(eaX(), pc);
        break;
      case Op::lbz:
        g[d] = loadAt<1>(eaD(), pc);
        break;
      case Op::lbzx:
        g[d] = loadAt<1>(eaX(), pc);
        break;
      case Op::lhz:
        g[d] = loadAt<2>(eaD(), pc);
        break;
      case Op::lhzx:
        g[d] = loadAt<2>(eaX(), pc);
        break;
      case Op::lha:
        g[d] = ppc::extsh(loadAt<2>(eaD(), pc));
        break;
      case Op::lhax:
        g[d] = ppc::extsh(loadAt<2>(eaX(), pc));
        break;
      case Op::lwzu:
      case Op::lwzux:
      case Op::lbzu:
      case Op::lbzux:
      case Op::lhzu:
      case Op::lhzux:
      case Op::lhau:
      case Op::lhaux: {
        // Primary opcode 31 marks the indexed form, whose offset is in rb; the others carry an
        // immediate.
        bool x = in.opcd() == 31;
        u32 e = g[a] + (x ? g[b] : in.simm());
        u32 v = op == Op::lwzu || op == Op::lwzux   ? loadAt<4>(e, pc)
                : op == Op::lbzu || op == Op::lbzux ? loadAt<1>(e, pc)
                : op == Op::lhzu || op == Op::lhzux ? loadAt<2>(e, pc)
                                                    : ppc::extsh(loadAt<2>(e, pc));
        // The value is written before the address, so if both name the same register the address
        // wins. Both wait for the load, which leaves ra unchanged if it faults.
        g[d] = v;
        g[a] = e;
        break;
      }
      case Op::lwbrx:
        g[d] = swap32(loadAt<4>(eaX(), pc));
        break;
      case Op::lhbrx:
        g[d] = swap16(u16(loadAt<2>(eaX(), pc)));
        break;
      case Op::stw:
        storeAt<4>(eaD(), g[d], pc);
        break;
      case Op::stwx:
        storeAt<4>(eaX(), g[d], pc);
        break;
      case Op::stb:
        storeAt<1>(eaD(), g[d], pc);
        break;
      case Op::stbx:
        storeAt<1>(eaX(), g[d], pc);
        break;
      case Op::sth:
        storeAt<2>(eaD(), g[d], pc);
        break;
      case Op::sthx:
        storeAt<2>(eaX(), g[d], pc);
        break;
      case Op::stwu:
      case Op::stwux:
      case Op::stbu:
      case Op::stbux:
      case Op::sthu:
      case Op::sthux: {
        bool x = in.opcd() == 31;
        u32 e = g[a] + (x ? g[b] : in.simm());
        if (op == Op::stwu || op == Op::stwux)
          storeAt<4>(e, g[d], pc);
        else if (op == Op::stbu || op == Op::stbux)
          storeAt<1>(e, g[d], pc);
        else
          storeAt<2>(e, g[d], pc);
        // Must follow the store: stwu r1, -16(r1) has to save the old stack pointer at the new
        // address, and here g[d] and g[a] are the same register.
        g[a] = e;
        break;
      }
      case Op::stwbrx:
        storeAt<4>(eaX(), swap32(g[d]), pc);
        break;
      case Op::sthbrx:
        storeAt<2>(eaX(), swap16(u16(g[d])), pc);
        break;
      case Op::lmw: {
        // The address is computed once, so loading over the base register does not move the later
        // words. With d = 29 this loads registers 29, 30 and 31 from 12 bytes.
        u32 e = eaD();
        for (u32 r = d; r < 32; ++r, e += 4) g[r] = loadAt<4>(e, pc);
        break;
      }
      case Op::stmw: {
        u32 e = eaD();
        for (u32 r = d; r < 32; ++r, e += 4) storeAt<4>(e, g[r], pc);
        break;
      }
      case Op::lswi:
        // The count field has five bits, and 0 stands for 32 bytes.
        lswi(ctx, d, ra0(), b ? b : 32, pc);
        break;
      case Op::lswx:
        // Here the count comes from XER, and 0 really means none: lswi then leaves the registers
        // untouched.
        lswi(ctx, d, eaX(), ctx.xerCount, pc);
        break;
      case Op::stswi:
        stswi(ctx, d, ra0(), b ? b : 32, pc);
        break;
      case Op::stswx:
        stswi(ctx, d, eaX(), ctx.xerCount, pc);
        break;
      case Op::lwarx: {
        u32 e = eaX();
        ctx.reserve = e;
        g[d] = loadAt<4>(e, pc);
        break;
      }
      case Op::stwcx_rc:
        // No other processor to lose the reservation to: always stored, always a success.
        storeAt<4>(eaX(), g[d], pc);
        // 2 is EQ, the success result that guest retry loops test; SO is copied in beside it.
        ctx.cr[0] = u8(2 | ctx.so);
        break;

      // Floating-point loads and stores.
      case Op::lfs:
      case Op::lfsx:
      case Op::lfsu:
      case Op::lfsux: {
        bool x = in.opcd() == 31, u = op == Op::lfsu || op == Op::lfsux;
        u32 e = (u ? g[a] : ra0()) + (x ? g[b] : in.simm());
        // A single load fills both slots, so paired-single code can use the value at once.
        p0[d] = p1[d] = s2d(loadAt<4>(e, pc));
        if (u) g[a] = e;
        break;
      }
      case Op::lfd:
      case Op::lfdx:
      case Op::lfdu:
      case Op::lfdux: {
        bool x = in.opcd() == 31, u = op == Op::lfdu || op == Op::lfdux;
        u32 e = (u ? g[a] : ra0()) + (x ? g[b] : in.simm());
        // A double load writes slot 0 only, moving the 64 bits without conversion.
        p0[d] = fp::fromBits(rd64At(e, pc));
        if (u) g[a] = e;
        break;
      }
      case Op::stfs:
      case Op::stfsx:
      case Op::stfsu:
      case Op::stfsux: {
        bool x = in.opcd() == 31, u = op == Op::stfsu || op == Op::stfsux;
        u32 e = (u ? g[a] : ra0()) + (x ? g[b] : in.simm());
        storeAt<4>(e, d2s(p0[d]), pc);
        if (u) g[a] = e;
        break;
      }
      case Op::stfd:
      case Op::stfdx:
      case Op::stfdu:
      case Op::stfdux: {
        bool x = in.opcd() == 31, u = op == Op::stfdu || op == Op::stfdux;
        u32 e = (u ? g[a] : ra0()) + (x ? g[b] : in.simm());
        wr64At(e, fp::bits(p0[d]), pc);
        if (u) g[a] = e;
        break;
      }
      case Op::stfiwx:
        // Stores the low word of the register as raw bits, with no float conversion. This is how
        // an fctiw result reaches memory as an integer.
        storeAt<4>(eaX(), fp::lowWord(p0[d]), pc);
        break;

      // Paired-single loads and stores with a displacement.
      case Op::psq_l:
      case Op::psq_lu:
      case Op::psq_st:
      case Op::psq_stu: {
        bool u = op == Op::psq_lu || op == Op::psq_stu;
        u32 e = (u ? g[a] : ra0()) + in.psD();
        bool w = in.psW();
        // One GQR describes both directions, so the whole register is passed on and psqLoad or
        // psqStore picks its own half.
        u32 q = ctx.gqr[in.psI()];
        if (op == Op::psq_l || op == Op::psq_lu)
          psqLoad(ctx, d, e, w, q, pc);
        else
          psqStore(ctx, d, e, w, q, pc);
        if (u) g[a] = e;
        break;
      }

      // Double-precision arithmetic: ps0 only.
      case Op::fadd:
        fD(fp::add(p0[a], p0[b]));
        break;
      case Op::fsub:
        fD(fp::sub(p0[a], p0[b]));
        break;
      case Op::fmul:
        // The second factor of a multiply is in the c field, not b. The fused forms follow the
        // same layout: a times c, then plus or minus b.
        fD(fp::mul(p0[a], p0[c]));
        break;
      case Op::fdiv:
        fD(fp::div(p0[a], p0[b]));
        break;
      case Op::fsqrt:
        fD(fp::squareRoot(p0[b]));
        break;
      case Op::fmadd:
        fD(fp::madd(p0[a], p0[c], p0[b]));
        break;
      case Op::fmsub:
        fD(fp::msub(p0[a], p0[c], p0[b]));
        break;
      // The negation is of the fused result, as in translated code: fnmadd(1, 1, -1) is -0.
      case Op::fnmadd:
        fD(fp::nmadd(p0[a], p0[c], p0[b]));
        break;
      case Op::fnmsub:
        fD(fp::nmsub(p0[a], p0[c], p0[b]));
        break;
      case Op::fsel:
        fD(fp::sel(p0[a], p0[c], p0[b]));
        break;
      case Op::frsqrte:
        fD(frsqrte(p0[b]));
        break;
      case Op::fmr:
        fD(p0[b]);
        break;
      case Op::fneg:
        fD(fp::negate(p0[b]));
        break;
      case Op::fabs:
        fD(fp::absolute(p0[b]));
        break;
      case Op::fnabs:
        fD(fp::negAbsolute(p0[b]));
        break;
      case Op::frsp:
        fS(fp::single(p0[b]));
        break;
      case Op::fctiw:
      case Op::fctiwz:
        // The integer is wrapped as a bit pattern in the register, not converted to a
        // floating-point value.
        fD(fp::intPattern(fctiw(ctx, p0[b], op == Op::fctiwz)));
        break;

      // Single-precision arithmetic: one rounding to single, both slots.
      case Op::fadds:
        // Rounding to double and then to single gives the correctly rounded result for single
        // operands, because a double has more than twice a single's precision.
        fS(fp::single(fp::add(p0[a], p0[b])));
        break;
      case Op::fsubs:
        fS(fp::single(fp::sub(p0[a], p0[b])));
        break;
      case Op::fmuls:
        fS(fp::single(fp::mul(p0[a], p0[c])));
        break;
      case Op::fdivs:
        fS(fp::single(fp::div(p0[a], p0[b])));
        break;
      case Op::fsqrts:
        fS(fp::single(fp::squareRoot(p0[b])));
        break;
      case Op::fres:
        // fres has already rounded to single, so no further rounding is needed, unlike frsqrte in
        // ps_rsqrte.
        fS(fres(p0[b]));
        break;
      case Op::fmadds:
        // The fused forms have their own single routines: rounding a fused result to double first
        // could land it on a tie and round it wrongly the second time.
        fS(fp::madds(p0[a], p0[c], p0[b]));
        break;
      case Op::fmsubs:
        fS(fp::msubs(p0[a], p0[c], p0[b]));
        break;
      case Op::fnmadds:
        fS(fp::nmadds(p0[a], p0[c], p0[b]));
        break;
      case Op::fnmsubs:
        fS(fp::nmsubs(p0[a], p0[c], p0[b]));
        break;

      // Compares and the status register.
      case Op::fcmpu:
      case Op::fcmpo:
        // The ordered and unordered compares behave alike here, with the same result code and
        // status update.
        compare(p0[a], p0[b]);
        break;
      case Op::mffs:
        fD(fp::intPattern(ctx.fpscr));
        break;
      case Op::mtfsf:
        // fpscr is written before rec1, so with Rc set cr[1] shows the new status. Its low two
        // bits also choose the rounding that fctiw uses.
        ctx.fpscr = fp::mtfsf(ctx.fpscr, in.fm(), p0[b]);
        rec1();
        break;
      case Op::mtfsfi:
        ctx.fpscr = fp::mtfsfi(ctx.fpscr, in.crfd(), in.imm4());
        rec1();
        break;
      case Op::mtfsb0:
        ctx.fpscr = fp::mtfsb0(ctx.fpscr, in.crbd());
        rec1();
        break;
      case Op::mtfsb1:
        ctx.fpscr = fp::mtfsb1(ctx.fpscr, in.crbd());
        rec1();
        break;
      case Op::mcrfs: {
        auto m = fp::mcrfs(ctx.fpscr, in.crfs());
        // The helper returns both the copied field and the status to keep, because this
        // instruction can clear exception bits as it reads them.
        ctx.cr[in.crfd()] = m.field;
        ctx.fpscr = m.fpscr;
        break;
      }

      // Paired singles: both slots, single precision.
      case Op::ps_add:
        pD(fp::psAdd(P(a), P(b)));
        break;
      case Op::ps_sub:
        pD(fp::psSub(P(a), P(b)));
        break;
      case Op::ps_mul:
        pD(fp::psMul(P(a), P(c)));
        break;
      case Op::ps_div:
        pD(fp::psDiv(P(a), P(b)));
        break;
      case Op::ps_madd:
        pD(fp::psMadd(P(a), P(c), P(b)));
        break;
      case Op::ps_msub:
        pD(fp::psMsub(P(a), P(c), P(b)));
        break;
      case Op::ps_nmadd:
        pD(fp::psNmadd(P(a), P(c), P(b)));
        break;
      case Op::ps_nmsub:
        pD(fp::psNmsub(P(a), P(c), P(b)));
        break;
      case Op::ps_muls0:
        pD(fp::psMuls0(P(a), P(c)));
        break;
      case Op::ps_muls1:
        pD(fp::psMuls1(P(a), P(c)));
        break;
      case Op::ps_madds0:
        pD(fp::psMadds0(P(a), P(c), P(b)));
        break;
      case Op::ps_madds1:
        pD(fp::psMadds1(P(a), P(c), P(b)));
        break;
      case Op::ps_sum0:
        pD(fp::psSum0(P(a), P(c), P(b)));
        break;
      case Op::ps_sum1:
        pD(fp::psSum1(P(a), P(c), P(b)));
        break;
      case Op::ps_sel:
        pD(fp::psSel(P(a), P(c), P(b)));
        break;
      case Op::ps_res:
        pD({fres(p0[b]), fres(p1[b])});
        break;
      case Op::ps_rsqrte:
        // Each slot is rounded on its own, since frsqrte returns a double.
        pD({fp::single(frsqrte(p0[b])), fp::single(frsqrte(p1[b]))});
        break;
      case Op::ps_merge00:
        pD(fp::psMerge00(P(a), P(b)));
        break;
      case Op::ps_merge01:
        pD(fp::psMerge01(P(a), P(b)));
        break;
      case Op::ps_merge10:
        pD(fp::psMerge10(P(a), P(b)));
        break;
      case Op::ps_merge11:
        pD(fp::psMerge11(P(a), P(b)));
        break;
      // The moves leave cr[1] alone, also with Rc.
      case Op::ps_mr:
        pMove(P(b));
        break;
      case Op::ps_neg:
        pMove(fp::psNeg(P(b)));
        break;
      case Op::ps_abs:
        pMove(fp::psAbs(P(b)));
        break;
      case Op::ps_nabs:
        pMove(fp::psNabs(P(b)));
        break;
      case Op::ps_cmpu0:
      case Op::ps_cmpo0:
        compare(p0[a], p0[b]);
        break;
      case Op::ps_cmpu1:
      case Op::ps_cmpo1:
        compare(p1[a], p1[b]);
        break;
      case Op::psq_lx:
      case Op::psq_lux:
      case Op::psq_stx:
      case Op::psq_stux: {
        bool u = op == Op::psq_lux || op == Op::psq_stux;
        u32 e = (u ? g[a] : ra0()) + g[b];
        // The indexed forms keep the GQR number and the W bit in other positions than the
        // displacement forms, hence psIx and psWx.
        u32 q = ctx.gqr[in.psIx()];
        if (op == Op::psq_lx || op == Op::psq_lux)
          psqLoad(ctx, d, e, in.psWx(), q, pc);
        else
          psqStore(ctx, d, e, in.psWx(), q, pc);
        if (u) g[a] = e;
        break;
      }
      case Op::dcbz_l:
        dcbzl(ctx, eaX());
        break;

      default:
        // A bounded run reports the bad word to its caller and unwinds through every level.
        // Elsewhere it is fatal, and illegal does not return.
        if (bounded) {
          s_bound.end = BoundedEnd::Illegal;
          return;
        }
        illegal(ctx, pc, word);
    }
    // Reached only by cases that break; those that return leave pc behind with the level.
    pc = next;
  }
}

}  // namespace

namespace {

void readNames() {
  // The symbols are looked up on the first entry and kept from then on, so each entry point can
  // call this cheaply.
  static bool done = false;
  if (done) return;
  done = true;
  s_selectThread = gameSym("SelectThread");
  s_saveContext = gameSym("OSSaveContext");
}

}  // namespace

// Neither logs nor sets a budget. If ctx is already under a bounded run, the instructions still
// count against that one.
void interpretFunction(Ctx& ctx, u32 ea) {
  readNames();
  run(ctx, ea);
}

BoundedEnd interpretBounded(Ctx& ctx, u32 ea, u64 limit) {
  readNames();
  // Saved whole, so a bounded run started inside another gets its own limit and a depth from 0,
  // and the outer one later resumes with its budget unchanged.
  const Bound outer = s_bound;
  s_bound = {&ctx, limit, 0, BoundedEnd::Returned};
  run(ctx, ea);
  // Read before the outer state is put back, which overwrites it.
  const BoundedEnd end = s_bound.end;
  s_bound = outer;
  return end;
}

void interpret(Ctx& ctx, u32 ea) {
  readNames();
  // The environment is read once; after that s_logAll is 0 or 1.
  if (s_logAll < 0) s_logAll = envFlag("J5_INTERP_LOG") ? 1 : 0;
  if (!s_logged || s_logAll) {
    s_logged = true;
    logf("interp", "interpreting code at %08X (no recompiled function; lr %08X)", ea, ctx.lr);
  }
  run(ctx, ea);
}

// Restores only the logging state. The looked-up symbols and the instruction total stay.
void interpResetForTest() {
  s_logged = false;
  s_logAll = -1;
}

}  // namespace rt
