#include "seqgen.h"

#include <bit>
#include <cmath>
#include <cstdarg>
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
    s.fpscrSame = fpscrSame_;
    return s;
  }

 private:
  // FEX and VX, which qemu keeps as summaries of other bits, FR and FI,
  // which its mtfsf leaves as the last arithmetic set them, and the reserved
  // bit 20, which it drops, never compare.
  static constexpr u32 kNeverSame = 0x60060800;
  // What qemu's arithmetic sets and ours does not: exception bits, FR, FI, FPRF.
  static constexpr u32 kArithStatus = 0xFFFFF700;
  // A compare sets FPCC on both sides; qemu adds FX, VX, VXSNAN or VXVC for NaNs.
  static constexpr u32 kCompareStatus = 0xA1080000;

  std::mt19937_64 rng_;
  bool fp_;
  u32 fpscrSame_ = ~kNeverSame;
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
    switch (pick(8)) {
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
      case 2: {  // a short counted loop
        u32 r = notBase(31);
        put(li(r, int(1 + pick(5))));
        put(mtctr(r));
        size_t head = w_.size();
        arith();
        put(BC(16, 0, -int(4 * (w_.size() - head))));
        return;
      }
      case 3:
        return compareBranch();
      case 4:
        return recordBranch();
      case 5:
        return crLogicBranch();
      case 6:
        return compareLoop();
      default:
        return headTestLoop();
    }
  }

  // A condition register bit then read: mfcr, a CR logical op, mcrf or
  // another branch, or nothing (the field is seen at the sequence's end).
  void crAfter(u32 crf) {
    switch (pick(5)) {
      case 0:
        return put(X(31, gpr(), 0, 0, 19));  // mfcr
      case 1: {
        static const u32 xo[] = {257, 129, 289, 225, 33, 449, 417, 193};
        return put(X(19, pick(32), crf * 4 + pick(4), pick(32), xo[pick(8)]));
      }
      case 2:
        return put(X(19, pick(8) << 2, crf << 2, 0, 0));  // mcrf
      case 3:
        put(BC(coin() ? 12 : 4, crf * 4 + pick(4), 8));
        return immediate();
      default:
        return;
    }
  }

  // Any compare form, into any field.
  void compare(u32 crf, u32 a) {
    switch (pick(4)) {
      case 0:
        return put(X(31, crf << 2, a, gpr(), 0));  // cmp
      case 1:
        return put(X(31, crf << 2, a, gpr(), 32));  // cmpl
      case 2:
        return put(D(11, crf << 2, a, value() & 0xFFFF));  // cmpi
      default:
        return put(D(10, crf << 2, a, value() & 0xFFFF));  // cmpli
    }
  }

  // A forward branch over one or two instructions on a bit of `crf`, with
  // or without the count; then the field read again, or not.
  void branchOn(u32 crf) {
    static const u32 bos[] = {12, 4, 12, 4, 8, 0, 10, 2};
    u32 skip = 1 + pick(2);
    put(BC(bos[pick(std::size(bos))], crf * 4 + pick(4), int(4 * (skip + 1))));
    for (u32 i = 0; i < skip; ++i) immediate();
    crAfter(crf);
  }

  // A compare and the branch that reads it, now and then with an instruction
  // between that may overwrite an operand or the field.
  void compareBranch() {
    u32 crf = pick(8);
    compare(crf, gpr());
    if (pick(3) == 0) immediate();
    branchOn(crf);
  }

  // A record form (arithmetic, logical, rotate, andi., addic.) and a branch on cr0.
  void recordBranch() {
    switch (pick(5)) {
      case 0: {
        static const u32 xo[] = {266, 40, 104, 235, 10, 138, 202, 8};
        u32 x = xo[pick(std::size(xo))];
        put(XO(gpr(), gpr(), x == 104 || x == 202 ? 0 : gpr(), x, 0, 1));
        break;
      }
      case 1: {
        static const u32 xo[] = {28, 60, 444, 316, 476, 124, 24, 536, 792, 824, 26, 954};
        u32 x = xo[pick(std::size(xo))];
        put(X(31, gpr(), gpr(), x == 824 ? pick(32) : (x == 26 || x == 954) ? 0 : gpr(), x, 1));
        break;
      }
      case 2:
        put(M(21, gpr(), gpr(), pick(32), pick(32), pick(32), 1));  // rlwinm.
        break;
      case 3:
        put(D(coin() ? 28 : 29, gpr(), gpr(), value() & 0xFFFF));  // andi., andis.
        break;
      default:
        put(D(13, gpr(), gpr(), value() & 0xFFFF));  // addic.
        break;
    }
    branchOn(0);
  }

  // Two compares joined by a CR logical op, and a branch on its result.
  void crLogicBranch() {
    u32 f1 = pick(8), f2 = pick(8), d = pick(32);
    compare(f1, gpr());
    compare(f2, gpr());
    static const u32 xo[] = {257, 129, 289, 225, 33, 449, 417, 193};
    put(X(19, d, f1 * 4 + pick(4), f2 * 4 + pick(4), xo[pick(8)]));
    branchOn(d / 4);
  }

  // A loop whose back edge a compare or a record form steers, counting a
  // register down to zero; the field is read after the loop, or not.
  void compareLoop() {
    u32 r = notBase(31), crf = pick(8);
    put(li(r, int(1 + pick(5))));
    size_t head = w_.size();
    if (coin()) {  // work in the loop that leaves the count alone
      u32 o = notBase(r);
      put(addi(o, o, int(pick(16))));
    }
    if (coin()) {
      put(D(13, r, r, 0xFFFF));  // addic. r,r,-1
      crf = 0;
    } else {
      put(addi(r, r, -1));
      put(coin() ? D(11, crf << 2, r, 0) : D(10, crf << 2, r, 0));  // cmpwi, cmplwi r,0
    }
    put(BC(4, crf * 4 + 2, -int(4 * (w_.size() - head))));  // bne
    crAfter(crf);
  }

  // A loop whose head tests the field that the compare before it and the
  // one at its end write, counting a register down to zero.
  void headTestLoop() {
    u32 r = notBase(31), crf = pick(8);
    bool logical = coin();
    auto cmp0 = [&] { put(logical ? D(10, crf << 2, r, 0) : D(11, crf << 2, r, 0)); };  // cmplwi, cmpwi r,0
    put(li(r, int(pick(5))));
    cmp0();
    size_t head = w_.size();
    put(BC(12, crf * 4 + 2, 16));  // beq past the back edge
    put(addi(r, r, -1));
    cmp0();
    put(B(-int(4 * (w_.size() - head))));
    crAfter(crf);
  }

  static constexpr u32 fieldBits(u32 crf) { return 0xF0000000u >> (4 * crf); }

  // FPSCR moves on fields 0-5 (the enables and the rounding mode stay 0),
  // tracking which bits both sides then hold alike.
  void fpscrOp() {
    switch (pick(3)) {
      case 0: {
        u32 crf = pick(6);
        put(X(63, crf << 2, 0, pick(16) << 1, 134));  // mtfsfi
        fpscrSame_ |= fieldBits(crf) & ~kNeverSame;
        return;
      }
      case 1: {  // mtfsf of a word stored and loaded back, the same bits on both sides
        u32 v = u32(rng_()), f = pick(kFprs), off = dataOff(8), fm = (1 + pick(63)) << 2;
        put(lis(30, v >> 16));
        put(ori(30, 30, v & 0xFFFF));
        put(D(36, 30, 31, off + 4));  // stw
        put(D(50, f, 31, off));       // lfd
        setF(f, FprKind::Raw, false);
        put(63u << 26 | fm << 17 | f << 11 | 711u << 1);  // mtfsf
        for (u32 crf = 0; crf < 8; ++crf)
          if (fm & (0x80u >> crf)) fpscrSame_ |= fieldBits(crf) & ~kNeverSame;
        return;
      }
      default: {  // mcrfs of a field both sides hold alike: its exception bits clear on both
        u32 fields[4], n = 0;
        for (u32 crf = 1; crf <= 4; ++crf)
          if ((fpscrSame_ & fieldBits(crf)) == fieldBits(crf)) fields[n++] = crf;
        if (n == 0) return;
        put(X(63, pick(8) << 2, fields[pick(n)] << 2, 0, 64));
        return;
      }
    }
  }

  void floatOp() {
    u32 d = pick(kFprs);
    if (pick(6) == 0) return fpscrOp();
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
        fpscrSame_ &= ~kArithStatus;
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
        fpscrSame_ &= ~kArithStatus;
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
        fpscrSame_ &= ~kArithStatus;
        return setF(d, k == 0 ? FprKind::Num : FprKind::Int, true);
      }
      default: {  // compares, now and then steering a branch
        int a = num(false), b = num(false);
        if (a < 0 || b < 0) return;
        fpscrSame_ = (fpscrSame_ | 0xF000u) & ~kCompareStatus;
        u32 crf = pick(8), xo = coin() ? 0 : 32;
        put(X(63, crf << 2, u32(a), u32(b), xo));
        if (pick(3) == 0) return fpHeadTestLoop(crf, xo, u32(a), u32(b));
        if (coin()) branchOn(crf);
        return;
      }
    }
  }

  // After that compare: a loop, counted down in ctr, whose head tests the
  // field that the compare and the same one at the loop's end write, with
  // one operand moving on each time.
  void fpHeadTestLoop(u32 crf, u32 xo, u32 a, u32 b) {
    int c = num(false);
    if (c < 0) return;
    u32 r = notBase(31);
    put(li(r, int(1 + pick(5))));
    put(mtctr(r));
    static const u32 bos[] = {12, 4};
    size_t head = w_.size();
    put(BC(bos[pick(2)], crf * 4 + pick(4), 16));  // out of the loop
    put(A(63, a, a, u32(c), 0, 21));                // fadd a,a,c
    setF(a, FprKind::Num, false);
    fpscrSame_ = ((fpscrSame_ & ~kArithStatus) | 0xF000u) & ~kCompareStatus;  // FPCC from a compare either way
    put(X(63, crf << 2, a, b, xo));
    put(BC(16, 0, -int(4 * (w_.size() - head))));  // bdnz
    crAfter(crf);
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

// Paired-single sequences: the Gekko's paired-single arithmetic, fused
// forms, sums, merges, selects, estimates, compares (some steering a
// branch), moves, psq loads and stores in every addressing form under GQR
// set-ups of the float and integer types at several scales, and a few
// scalar single-precision and FPSCR instructions between them. The bodies
// are written as assembler text, so the Gekko assembler checks the encodings.
class PsGen {
 public:
  PsGen(u64 seed, u32 index) : rng_(seed * 0x9E3779B97F4A7C15ull + index + 0x7A11ED5Bull) {}

  Sequence run() {
    Sequence s;
    s.init.assign(kOutGpr / 4, 0);
    for (u32 r : kGprs) s.init[kInGpr / 4 + r] = word();
    for (u32 f = 0; f < kPsFprs; ++f) {
      s.ps.ps0[f] = std::bit_cast<u64>(double(single()));
      s.ps.ps1[f] = std::bit_cast<u64>(double(single()));
    }
    for (u32& g : s.ps.gqr) g = gqr();
    s.init[kInCr / 4] = u32(rng_());
    s.init[kInCr / 4 + 1] = (u32(rng_()) & 0xA0000000u) | pick(8);
    s.init[kInCr / 4 + 2] = word();
    // Data the loads see as floats, as small integers of every width, or as any bits.
    for (u32 i = 0; i < 64; ++i) {
      switch (pick(3)) {
        case 0:
          s.init[kData / 4 + i] = std::bit_cast<u32>(single());
          break;
        case 1:
          s.init[kData / 4 + i] = pick(256) << 24 | pick(256) << 16 | pick(65536);
          break;
        default:
          s.init[kData / 4 + i] = u32(rng_());
      }
    }
    u32 n = 12 + pick(24);
    for (u32 i = 0; i < n; ++i) one(true);
    put("blr");
    s.text = t_;
    return s;
  }

 private:
  std::mt19937_64 rng_;
  std::vector<std::string> t_;

  u32 pick(u32 n) { return u32(rng_() % n); }
  bool coin() { return rng_() & 1; }
  u32 word() { return pick(4) == 0 ? pick(256) : u32(rng_()); }
  u32 f() { return pick(kPsUsed); }
  const char* rc() { return pick(4) == 0 ? "." : ""; }
  u32 dataOff() { return kData + pick(63) * 4; }  // room for the 8 bytes of a pair

  void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    char buf[96];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    t_.push_back(buf);
  }

  // Single-precision values, edges included: zeros, infinities, denormals, near the top of the range.
  float single() {
    float sign = coin() ? -1.0f : 1.0f;
    switch (pick(16)) {
      case 0:
        return sign * 0.0f;
      case 1:
        return sign * INFINITY;
      case 2:
        return std::bit_cast<float>((coin() ? 0x80000000u : 0) | (1 + pick(0x7FFFFF)));
      case 3:
        return sign * 3.0e38f * float(1 + pick(100)) / 100.0f;
      case 4:
        return sign * 1.5e-38f * float(1 + pick(100));
      case 5: {
        u32 b = u32(rng_());
        return (b & 0x7F800000u) == 0x7F800000u ? 1.0f : std::bit_cast<float>(b);
      }
      default:
        return float(int(pick(20001)) - 10000) / float(1 + pick(256));
    }
  }
  // A GQR: load and store each of the float type, a reserved type (which
  // loads as float too) or one of the four integer types, any scale.
  u32 gqr() {
    static const u32 types[] = {0, 0, 4, 5, 6, 7, 4, 5, 6, 7, 1, 2, 3};
    auto one = [&] { return pick(64) << 8 | types[pick(std::size(types))]; };
    return one() << 16 | one();
  }

  void one(bool branches) {
    switch (pick(branches ? 16 : 8)) {
      case 0:
      case 1:
        return arith();
      case 2:
      case 3:
        return fused();
      case 4:
        return sumMerge();
      case 5:
        return move();
      case 6:
        return selEstimate();
      case 7:
        return scalar();
      case 8:
        return compare();
      case 9:
      case 10:
        return psqLoad();
      case 11:
      case 12:
        return psqStore();
      case 13:
        return gqrSet();
      case 14:
        return fpscr();
      default:
        return arith();
    }
  }

  void arith() {
    static const char* ops[] = {"ps_add", "ps_sub", "ps_mul", "ps_div", "ps_muls0", "ps_muls1"};
    put("%s%s f%u,f%u,f%u", ops[pick(std::size(ops))], rc(), f(), f(), f());
  }
  void fused() {
    static const char* ops[] = {"ps_madd", "ps_msub", "ps_nmadd", "ps_nmsub", "ps_madds0", "ps_madds1"};
    put("%s%s f%u,f%u,f%u,f%u", ops[pick(std::size(ops))], rc(), f(), f(), f(), f());
  }
  void sumMerge() {
    static const char* sums[] = {"ps_sum0", "ps_sum1"};
    static const char* merges[] = {"ps_merge00", "ps_merge01", "ps_merge10", "ps_merge11"};
    if (coin()) return put("%s%s f%u,f%u,f%u,f%u", sums[pick(2)], rc(), f(), f(), f(), f());
    put("%s%s f%u,f%u,f%u", merges[pick(4)], rc(), f(), f(), f());
  }
  void move() {
    static const char* ops[] = {"ps_mr", "ps_neg", "ps_abs", "ps_nabs", "fmr", "fneg"};
    u32 k = pick(std::size(ops));
    put("%s%s f%u,f%u", ops[k], k < 4 ? rc() : "", f(), f());
  }
  void selEstimate() {
    switch (pick(3)) {
      case 0:
        return put("ps_sel%s f%u,f%u,f%u,f%u", rc(), f(), f(), f(), f());
      case 1:
        return put("ps_res%s f%u,f%u", rc(), f(), f());
      default:
        return put("ps_rsqrte%s f%u,f%u", rc(), f(), f());
    }
  }
  // Scalar single precision writes both slots, fmr (above) only slot 0.
  void scalar() {
    switch (pick(5)) {
      case 0:
        return put("fadds f%u,f%u,f%u", f(), f(), f());
      case 1:
        return put("fmadds f%u,f%u,f%u,f%u", f(), f(), f(), f());
      case 2:
        return put("frsp f%u,f%u", f(), f());
      case 3:
        return put("lfs f%u,%u(r31)", f(), dataOff());
      default:
        return put("stfs f%u,%u(r31)", f(), dataOff());
    }
  }
  // A compare, now and then steering a branch over the next instruction.
  void compare() {
    static const char* ops[] = {"ps_cmpu0", "ps_cmpo0", "ps_cmpu1", "ps_cmpo1"};
    u32 crf = pick(8);
    put("%s %u,f%u,f%u", ops[pick(4)], crf, f(), f());
    if (coin()) {
      put("bc %u,%u,1f", coin() ? 12 : 4, crf * 4 + pick(4));
      one(false);
      put("1:");
    }
  }
  // The updating forms work on r29 = the data buffer; it goes back to an
  // offset after them, since the block's address is the runner's.
  void psq(const char* op, u32 fr) {
    u32 w = pick(4) == 0, i = pick(8), off = dataOff();
    switch (pick(4)) {
      case 0:
        return put("psq_%s f%u,%u(r31),%u,%u", op, fr, off, w, i);
      case 1:
        put("addi r29,r31,%u", kData);
        put("psq_%su f%u,%u(r29),%u,%u", op, fr, off - kData, w, i);
        return put("subf r29,r31,r29");
      case 2:
        put("li r30,%u", off);
        return put("psq_%sx f%u,r31,r30,%u,%u", op, fr, w, i);
      default:
        put("addi r29,r31,%u", kData);
        put("li r30,%u", off - kData);
        put("psq_%sux f%u,r29,r30,%u,%u", op, fr, w, i);
        return put("subf r29,r31,r29");
    }
  }
  void psqLoad() { psq("l", f()); }
  void psqStore() { psq("st", f()); }
  void gqrSet() {
    u32 i = pick(8);
    if (pick(4) == 0) return put("mfspr r%u,%u", 26 + pick(2), 912 + i);
    u32 v = gqr();
    put("lis r28,0x%X", v >> 16);
    put("ori r28,r28,0x%X", v & 0xFFFF);
    put("mtspr %u,r28", 912 + i);
  }
  // FPSCR fields the record forms copy into cr[1], compares' FPCC read back.
  void fpscr() {
    if (coin()) return put("mtfsfi %u,%u", pick(8), pick(16));
    put("mffs f%u", f());
  }
};

}  // namespace

Sequence make(u64 seed, u32 index, Kind kind) {
  if (kind == Kind::Ps) return PsGen(seed, index).run();
  return Gen(seed, index, kind == Kind::Fp).run();
}

std::string assembly(u64 seed, u32 count, Kind kind) {
  bool ps = kind == Kind::Ps;
  std::string out = "# Generated by seqgen: random differential sequences.\n  .text\n";
  char buf[96];
  for (u32 i = 0; i < count; ++i) {
    Sequence s = make(seed, i, kind);
    snprintf(buf, sizeof buf, "  .globl s_%u\n  .type s_%u,@function\ns_%u:\n", i, i, i);
    out += buf;
    for (const std::string& line : s.text) out += (line.back() == ':' ? "" : "  ") + line + "\n";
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
  if (ps) return out;  // no Linux runner: qemu has no paired singles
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
    Sequence s = make(seed, i, kind);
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
