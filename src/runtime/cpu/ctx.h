#pragma once
// The guest CPU context. Its byte image is part of the save-state format, so
// the field order, offsets and size below are fixed.
#include <cstddef>

#include "runtime/base/types.h"

namespace rt {

struct Fiber;

struct Ctx {
  u32 gpr[32];
  f64 ps0[32];  // slot 0 of each FPR; scalar double ops use only this
  f64 ps1[32];  // slot 1: the second half of a paired single
  u8 cr[8];     // one 4-bit field per byte: LT 8, GT 4, EQ 2, SO 1
  u32 lr;
  u32 ctr;
  u32 so;        // XER[SO], 0 or 1
  u32 ov;        // XER[OV], 0 or 1
  u32 ca;        // XER[CA], 0 or 1
  u32 xerCount;  // XER byte count for lswx/stswx
  u32 fpscr;
  u32 gqr[8];
  u32 msr;
  u32 srr0;
  u32 srr1;
  u32 sprg[4];
  u32 dar;
  u32 dsisr;
  u8 reserved[36];
  u32 reserve;  // address of the last lwarx
  u32 curFn;    // written only by the call trace
  u32 pad0;
  Fiber* fiber;
  u32 resumeCtx;  // guest OSContext being resumed
  u32 pad1;
  void* jmpBuf;  // host jump buffer of a pending context save

  u32 getcr() const {
    u32 v = 0;
    for (int i = 0; i < 8; ++i) v |= u32(cr[i] & 0xF) << (28 - 4 * i);
    return v;
  }

  void mtcrf(u32 mask, u32 value) {
    for (int i = 0; i < 8; ++i) {
      if (mask & (0x80u >> i)) cr[i] = u8((value >> (28 - 4 * i)) & 0xF);
    }
  }

  u32 getxer() const { return (so << 31) | (ov << 30) | (ca << 29) | xerCount; }

  void setxer(u32 value) {
    so = (value >> 31) & 1;
    ov = (value >> 30) & 1;
    ca = (value >> 29) & 1;
    xerCount = value & 0x7F;
  }
};

constexpr u32 kMsrEE = 0x8000;
constexpr u32 kBootMsr = 0x2032;

static_assert(offsetof(Ctx, gpr) == 0);
static_assert(offsetof(Ctx, ps0) == 128);
static_assert(offsetof(Ctx, ps1) == 384);
static_assert(offsetof(Ctx, cr) == 640);
static_assert(offsetof(Ctx, lr) == 648);
static_assert(offsetof(Ctx, ctr) == 652);
static_assert(offsetof(Ctx, so) == 656);
static_assert(offsetof(Ctx, ov) == 660);
static_assert(offsetof(Ctx, ca) == 664);
static_assert(offsetof(Ctx, xerCount) == 668);
static_assert(offsetof(Ctx, fpscr) == 672);
static_assert(offsetof(Ctx, gqr) == 676);
static_assert(offsetof(Ctx, msr) == 708);
static_assert(offsetof(Ctx, srr0) == 712);
static_assert(offsetof(Ctx, srr1) == 716);
static_assert(offsetof(Ctx, sprg) == 720);
static_assert(offsetof(Ctx, dar) == 736);
static_assert(offsetof(Ctx, dsisr) == 740);
static_assert(offsetof(Ctx, reserved) == 744);
static_assert(offsetof(Ctx, reserve) == 780);
static_assert(offsetof(Ctx, curFn) == 784);
static_assert(offsetof(Ctx, fiber) == 792);
static_assert(offsetof(Ctx, resumeCtx) == 800);
static_assert(offsetof(Ctx, jmpBuf) == 808);
static_assert(sizeof(Ctx) == 816);

}  // namespace rt
