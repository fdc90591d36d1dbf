// Pixel engine: a file of 16 registers, with PE_CTRL driving the token and
// finish interrupts.
#include "runtime/hw/pe.h"

#include <algorithm>

#include "runtime/base/log.h"
#include "runtime/hw/io.h"
#include "runtime/hw/pi.h"

namespace rt {

namespace {

enum PeReg : u32 {
  kCtrl = 0x0A,
  kToken = 0x0E,
};

struct PeCtrl {
  u16 raw;
  static constexpr u16 kTokenEnable = 0x1;
  static constexpr u16 kFinishEnable = 0x2;
  static constexpr u16 kTokenStatus = 0x4;
  static constexpr u16 kFinishStatus = 0x8;
  bool tokenEnable() const { return raw & kTokenEnable; }
  bool finishEnable() const { return raw & kFinishEnable; }
  // Enable and status must both be set: raw 0x5 raises the token interrupt, while 0x4 alone stays
  // latched but silent.
  bool tokenIrq() const { return (raw & (kTokenEnable | kTokenStatus)) == (kTokenEnable | kTokenStatus); }
  bool finishIrq() const { return (raw & (kFinishEnable | kFinishStatus)) == (kFinishEnable | kFinishStatus); }
};

struct PeState {
  u16 regs[16];
  bool logChecked;
  bool log;
};

PeState s_pe;

PeCtrl ctrl() { return {s_pe.regs[kCtrl / 2]}; }
void setCtrl(u16 v) { s_pe.regs[kCtrl / 2] = v; }

}  // namespace

// Offsets count bytes and registers are 16 bits wide, so 0x0A selects index 5; the mask keeps the
// index inside the 16 entries.
u32 peRead(u32 offset) { return s_pe.regs[(offset >> 1) & 0xF]; }

void peWrite(u32 offset, u16 value) {
  if (!s_pe.logChecked) {
    s_pe.logChecked = true;
    s_pe.log = envFlag("J5_GX_LOG");
  }
  u32 index = (offset >> 1) & 0xF;
  if (index != kCtrl / 2) {
    s_pe.regs[index] = value;
    return;
  }
  if (s_pe.log) logf("gx", "PE_CTRL write %04X", value);
  // Enables come from the value; a 1 in a status position acknowledges it.
  constexpr u16 kEnables = PeCtrl::kTokenEnable | PeCtrl::kFinishEnable;
  constexpr u16 kStatus = PeCtrl::kTokenStatus | PeCtrl::kFinishStatus;
  // With raw 0x7, writing 0x6 keeps only the finish enable and clears the token status, leaving
  // 0x2; writing 0x3 leaves the latched status pending.
  setCtrl(u16((value & kEnables) | (ctrl().raw & kStatus & ~value)));
  piSetIrq(pi::kPeToken, ctrl().tokenIrq());
  piSetIrq(pi::kPeFinish, ctrl().finishIrq());
}

void peToken(u16 token, bool irq) {
  s_pe.regs[kToken / 2] = token;
  if (!irq) return;
  // The status is latched even while the enable is off, so a later PE_CTRL write that turns the
  // enable on raises the interrupt then.
  setCtrl(ctrl().raw | PeCtrl::kTokenStatus);
  piSetIrq(pi::kPeToken, ctrl().tokenEnable());
}

void peFinish() {
  setCtrl(ctrl().raw | PeCtrl::kFinishStatus);
  piSetIrq(pi::kPeFinish, ctrl().finishEnable());
}

void peRegister() {
  s_pe = PeState{};  // power-on
  ioRegister(IoBlock::PE, {"PE", peRead, peWrite, nullptr});
}

void peSaveState(state::Writer& w) { w.put(s_pe.regs); }

StateApply peLoadState(state::Reader& r) {
  u16 regs[16];
  r.get(regs);
  // Copies the registers alone, so the cached log switch survives a load. No cause is raised here;
  // piLoadState brings back its own cause word.
  return [=] { std::copy(std::begin(regs), std::end(regs), s_pe.regs); };
}

}  // namespace rt
