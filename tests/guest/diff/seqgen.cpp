#include "seqgen.h"

#include <bit>
#include <cstdio>
#include <random>

#include "ppcasm.h"

namespace seqgen {
namespace {

using namespace ppcasm;

// r31 holds the block; r1, r2 and r13 belong to the runners.
constexpr u32 kGprs[] = {0,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 15, 16,
                         17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};

class Gen {
 public:
  Gen(u64 seed, u32 index, bool fp) : rng_(seed * 0x9E3779B97F4A7C15ull + index + (fp ? 0x51ED270B : 0)), fp_(fp) {}

  Sequence run() {
    Sequence s;
    s.init.assign(kOutGpr / 4, 0);
    for (u32 r : kGprs) s.init[kInGpr / 4 + r] = value();
    for (u32 f = 0; f < kFprs; ++f) {
      float v = float(int(pick(20000)) - 10000) / float(1 + pick(200));
      if (v == 0) v = 0.5f;
      u64 b = std::bit_cast<u64>(double(v));
      s.init[kInFpr / 4 + 2 * f] = u32(b >> 32);
      s.init[kInFpr / 4 + 2 * f + 1] = u32(b);
      kind_[f] = FprKind::Num;
      single_[f] = true;
    }
    // CR any value; XER SO/CA and the byte count (no reserved bits, which qemu would keep).
    s.init[kInCr / 4] = u32(rng_());
    s.init[kInCr / 4 + 1] = (u32(rng_()) & 0xA0000000u) | pick(8);
    s.init[kInCr / 4 + 2] = value();
    for (u32 i = 0; i < 64; ++i) s.init[kData / 4 + i] = value();

    w_.push_back(mflr(0));
    w_.push_back(D(36, 0, 3, kSavedLr));  // stw r0,lr(r3)
    w_.push_back(kCallLoad);
    u32 n = 12 + pick(20);
    for (u32 i = 0; i < n; ++i) one();
    w_.push_back(kCallSave);
    w_.push_back(D(32, 0, 31, kSavedLr));  // lwz r0,lr(r31)
    w_.push_back(mtlr(0));
    w_.push_back(kBlr);
    s.words = w_;
    for (u32 f = 0; f < kFprs; ++f) s.kinds[f] = kind_[f];
    return s;
  }

 private:
  std::mt19937_64 rng_;
  bool fp_;
  std::vector<u32> w_;
  FprKind kind_[kFprs];
  bool single_[kFprs];

  u32 pick(u32 n) { return u32(rng_() % n); }
  bool coin() { return rng_() & 1; }
  // Values that hit the edges: small, near the sign bit, all ones, random.
  u32 value() {
    switch (pick(6)) {
      case 0:
        return pick(16);
      case 1:
        return 0x80000000u + pick(4) - 2;
      case 2:
        return 0xFFFFFFFFu - pick(3);
      case 3:
        return 0x7FFFFFFFu - pick(3);
      default:
        return u32(rng_());
    }
  }
  u32 gpr() { return kGprs[pick(std::size(kGprs))]; }
  u32 dataOff(u32 align) { return kData + pick(256 / align) * align; }
  void put(u32 w) { w_.push_back(w); }

  // A float register holding a number; prefer singles when `wantSingle`.
  int num(bool wantSingle) {
    for (int tries = 0; tries < 16; ++tries) {
      u32 f = pick(kFprs);
      if (kind_[f] == FprKind::Num && (!wantSingle || single_[f])) return int(f);
    }
    return -1;
  }
  void setF(u32 f, FprKind k, bool single) {
    kind_[f] = k;
    single_[f] = single;
  }

  void one() {
    switch (pick(fp_ ? 16 : 12)) {
      case 0:
      case 1:
        return immediate();
      case 2:
      case 3:
        return arith();
      case 4:
      case 5:
        return logic();
      case 6:
        return rotate();
      case 7:
        return cr();
      case 8:
        return load();
      case 9:
        return storeOp();
      case 10:
        return branch();
      case 11:
        return fp_ ? floatOp() : divide();
      case 12:
      case 13:
        return floatOp();
      case 14:
        return floatMem();
      default:
        return divide();
    }
  }

  void immediate() {
    static const u32 ops[] = {14, 15, 7, 8, 12, 13, 24, 25, 26, 27, 28, 29, 10, 11};
    u32 op = ops[pick(std::size(ops))];
    u32 imm = value() & 0xFFFF;
    if (op == 10 || op == 11) return put(D(op, pick(8) << 2, gpr(), imm));
    if (op >= 24) return put(D(op, gpr(), gpr(), imm));  // rS, rA
    put(D(op, gpr(), gpr(), imm));
  }

  void arith() {
    // OE = 0 throughout: the Gekko's arithmetic never sets OV (qemu would).
    static const u32 xo[] = {266, 40, 104, 235, 75, 11, 10, 138, 202, 234, 8, 136, 200, 232};
    u32 x = xo[pick(std::size(xo))];
    u32 b = (x == 104 || x == 202 || x == 234 || x == 200 || x == 232) ? 0 : gpr();
    put(XO(gpr(), gpr(), b, x, 0, coin()));
  }

  void divide() {
    // A divisor of 1 to 2^30 - 1: the undefined quotients are the Gekko's own (tested elsewhere).
    u32 b = gpr();
    put(M(21, b, b, 0, 2, 31));  // rlwinm b,b,0,2,31
    put(ori(b, b, 1));
    put(XO(gpr(), gpr(), b, coin() ? 491 : 459, 0, coin()));
  }

  void logic() {
    static const u32 xo[] = {28, 60, 444, 412, 316, 476, 124, 284, 24, 536, 792, 824, 26, 954, 922};
    u32 x = xo[pick(std::size(xo))];
    u32 b = x == 824 ? pick(32) : (x == 26 || x == 954 || x == 922) ? 0 : gpr();
    put(X(31, gpr(), gpr(), b, x, coin()));
  }

  void rotate() {
    static const u32 ops[] = {20, 21, 23};
    u32 op = ops[pick(3)];
    put(M(op, gpr(), gpr(), op == 23 ? gpr() : pick(32), pick(32), pick(32), coin()));
  }

  void cr() {
    switch (pick(6)) {
      case 0: {
        static const u32 xo[] = {257, 129, 289, 225, 33, 449, 417, 193};
        return put(X(19, pick(32), pick(32), pick(32), xo[pick(8)]));
      }
      case 1:
        return put(X(19, pick(8) << 2, pick(8) << 2, 0, 0));  // mcrf
      case 2:
        return put(X(31, gpr(), 0, 0, 19));  // mfcr
      case 3: {
        u32 fxm = pick(256);
        return put(X(31, gpr(), fxm >> 4, (fxm & 0xF) << 1, 144));  // mtcrf
      }
      case 4:
        return put(X(31, pick(8) << 2, 0, 0, 512));  // mcrxr
      default:
        return put(X(31, pick(8) << 2, gpr(), gpr(), coin() ? 0 : 32));  // cmp, cmpl
    }
  }

  // The updated base as an offset into the block: the block's address differs between the runners.
  void relBase() { put(XO(29, 31, 29, 40)); }  // subf r29,r31,r29

  u32 notBase(u32 avoid) {
    for (;;) {
      u32 r = gpr();
      if (r != avoid && r != 0) return r;
    }
  }

  void load() {
    static const u32 ops[] = {32, 34, 40, 42};  // lwz lbz lhz lha
    u32 op = ops[pick(4)];
    u32 align = op == 32 ? 4 : op == 34 ? 1 : 2;
    switch (pick(4)) {
      case 0:  // D-form from the block
        return put(D(op, gpr(), 31, dataOff(align)));
      case 1: {  // indexed
        static const u32 xo[] = {23, 87, 279, 343, 534, 790};
        u32 x = xo[pick(6)];
        put(li(30, int(dataOff(x == 23 || x == 534 ? 4 : x == 87 ? 1 : 2))));
        return put(X(31, gpr(), 31, 30, x));
      }
      case 2: {  // update forms through r29
        put(addi(29, 31, int(kData)));
        u32 d = notBase(29);
        if (coin()) {
          put(D(op + 1, d, 29, pick(256 / align) * align));
        } else {
          put(li(30, int(pick(256 / align) * align)));
          put(X(31, d, 29, 30, op == 32 ? 55 : op == 34 ? 119 : op == 40 ? 311 : 375));
        }
        return relBase();
      }
      default: {  // lwarx and stwcx. at the same address (in the float kind's sequences)
        if (!fp_) return put(D(op, gpr(), 31, dataOff(align)));
        put(li(30, int(dataOff(4))));
        put(X(31, notBase(30), 31, 30, 20));  // the index stays for stwcx.
        return put(X(31, gpr(), 31, 30, 150, 1));
      }
    }
  }

  void storeOp() {
    static const u32 ops[] = {36, 38, 44};  // stw stb sth
    u32 op = ops[pick(3)];
    u32 align = op == 36 ? 4 : op == 38 ? 1 : 2;
    switch (pick(3)) {
      case 0:
        return put(D(op, gpr(), 31, dataOff(align)));
      case 1: {
        static const u32 xo[] = {151, 215, 407, 662, 918};
        u32 x = xo[pick(5)];
        put(li(30, int(dataOff(x == 151 || x == 662 ? 4 : x == 215 ? 1 : 2))));
        return put(X(31, gpr(), 31, 30, x));
      }
      default: {
        put(addi(29, 31, int(kData)));
        u32 s = notBase(29);  // not the base itself: its value is an address
        if (coin()) {
          put(D(op + 1, s, 29, pick(256 / align) * align));
        } else {
          put(li(30, int(pick(256 / align) * align)));
          put(X(31, s, 29, 30, op == 36 ? 183 : op == 38 ? 247 : 439));
        }
        return relBase();
      }
    }
  }

  void branch() {
    switch (pick(3)) {
      case 0: {  // a forward conditional branch over one or two instructions
        static const u32 bos[] = {12, 4, 20, 16, 18, 8, 0, 10, 2};
        u32 skip = 1 + pick(2);
        put(BC(bos[pick(std::size(bos))], pick(32), int(4 * (skip + 1))));
        for (u32 i = 0; i < skip; ++i) immediate();
        return;
      }
      case 1: {  // b over one instruction
        put(B(8));
        return immediate();
      }
      default: {  // a short counted loop
        u32 r = notBase(31);
        put(li(r, int(1 + pick(5))));
        put(mtctr(r));
        size_t head = w_.size();
        arith();
        put(BC(16, 0, -int(4 * (w_.size() - head))));
        return;
      }
    }
  }

  void floatOp() {
    u32 d = pick(kFprs);
    switch (pick(5)) {
      case 0: {  // double arithmetic
        int a = num(false), b = num(false);
        if (a < 0 || b < 0) return;
        static const u32 xo[] = {21, 20, 25, 18, 29, 28, 31, 30, 23};
        u32 x = xo[pick(std::size(xo))];
        int c = num(false);
        if (c < 0) return;
        if (x == 25)
          put(A(63, d, u32(a), 0, u32(c), x));
        else if (x == 21 || x == 20 || x == 18)
          put(A(63, d, u32(a), u32(b), 0, x));
        else
          put(A(63, d, u32(a), u32(b), u32(c), x));
        return setF(d, FprKind::Num, x == 23 && single_[b] && single_[c]);
      }
      case 1: {  // single arithmetic on single operands
        int a = num(true), b = num(true), c = num(true);
        if (a < 0 || b < 0 || c < 0) return;
        static const u32 xo[] = {21, 20, 25, 18, 29, 28, 31, 30};
        u32 x = xo[pick(std::size(xo))];
        if (x == 25)
          put(A(59, d, u32(a), 0, u32(c), x));
        else if (x == 21 || x == 20 || x == 18)
          put(A(59, d, u32(a), u32(b), 0, x));
        else
          put(A(59, d, u32(a), u32(b), u32(c), x));
        return setF(d, FprKind::Num, true);
      }
      case 2: {  // moves and sign operations keep what the source holds
        u32 b = pick(kFprs);
        static const u32 xo[] = {72, 40, 264, 136};
        put(X(63, d, 0, b, xo[pick(4)]));
        return setF(d, kind_[b], single_[b]);
      }
      case 3: {  // frsp, fctiw, fctiwz
        int b = num(false);
        if (b < 0) return;
        u32 k = pick(3);
        put(X(63, d, 0, u32(b), k == 0 ? 12 : k == 1 ? 14 : 15));
        return setF(d, k == 0 ? FprKind::Num : FprKind::Int, true);
      }
      default: {  // compares
        int a = num(false), b = num(false);
        if (a < 0 || b < 0) return;
        return put(X(63, pick(8) << 2, u32(a), u32(b), coin() ? 0 : 32));
      }
    }
  }

  void floatMem() {
    u32 f = pick(kFprs);
    switch (pick(6)) {
      case 0:  // lfs, lfsx: any bit pattern, so the register is only stored again
        put(D(48, f, 31, dataOff(4)));
        return setF(f, FprKind::Raw, true);
      case 1:
        put(li(30, int(dataOff(8))));
        put(X(31, f, 31, 30, 599));  // lfdx
        return setF(f, FprKind::Raw, false);
      case 2:  // stfs only of single values: qemu rounds other doubles, the Gekko selects bits
        if (kind_[f] == FprKind::Int || !single_[f]) return;
        return put(D(52, f, 31, dataOff(4)));
      case 3:
        if (kind_[f] == FprKind::Int) return;
        return put(D(54, f, 31, dataOff(8)));  // stfd
      case 4:
        put(li(30, int(dataOff(4))));
        return put(X(31, f, 31, 30, 983));  // stfiwx
      default:
        put(addi(29, 31, int(kData)));
        put(D(49, f, 29, pick(64) * 4));  // lfsu
        relBase();
        return setF(f, FprKind::Raw, true);
    }
  }
};

}  // namespace

Sequence make(u64 seed, u32 index, bool fp) { return Gen(seed, index, fp).run(); }

std::string assembly(u64 seed, u32 count, bool fp) {
  std::string out = "# Generated by seqgen: random differential sequences.\n  .text\n";
  char buf[96];
  for (u32 i = 0; i < count; ++i) {
    Sequence s = make(seed, i, fp);
    snprintf(buf, sizeof buf, "  .globl s_%u\n  .type s_%u,@function\ns_%u:\n", i, i, i);
    out += buf;
    for (u32 w : s.words) {
      if (w == kCallLoad)
        out += "  bl load_state\n";
      else if (w == kCallSave)
        out += "  bl save_state\n";
      else {
        snprintf(buf, sizeof buf, "  .long 0x%08X\n", w);
        out += buf;
      }
    }
    snprintf(buf, sizeof buf, "  .size s_%u,.-s_%u\n", i, i);
    out += buf;
  }
  out += "  .data\n  .globl seq_count\nseq_count:\n";
  snprintf(buf, sizeof buf, "  .long %u\n", count);
  out += buf;
  out += "  .globl seq_table\nseq_table:\n";
  for (u32 i = 0; i < count; ++i) {
    snprintf(buf, sizeof buf, "  .long s_%u\n", i);
    out += buf;
  }
  out += "  .globl seq_init\nseq_init:\n";
  for (u32 i = 0; i < count; ++i) {
    Sequence s = make(seed, i, fp);
    for (u32 k = 0; k < s.init.size(); k += 8) {
      out += "  .long ";
      for (u32 j = 0; j < 8; ++j) {
        snprintf(buf, sizeof buf, "%s0x%08X", j ? "," : "", s.init[k + j]);
        out += buf;
      }
      out += "\n";
    }
  }
  return out;
}

}  // namespace seqgen
