// Video interface: the register file, the beam position worked out from the
// time base, the list of external framebuffers, and the retrace event that
// raises the display interrupts and drives the per-frame work.
#include "runtime/hw/vi.h"

#include <algorithm>
#include <vector>

#include "runtime/base/log.h"
#include "runtime/base/quit_calls.h"
#include "runtime/base/timebase.h"
#include "runtime/cpu/codepatch.h"
#include "runtime/hw/card.h"
#include "runtime/hw/di.h"
#include "runtime/hw/frame_calls.h"
#include "runtime/hw/gfx_calls.h"
#include "runtime/hw/io.h"
#include "runtime/hw/pi.h"
#include "runtime/hw/si.h"
#include "runtime/os/events.h"

namespace rt {

u64 g_viLateSumTb = 0;
u64 g_viLateMaxTb = 0;

namespace {

// The period is this rate in time-base ticks: 40.5 MHz x 1.001 / 60 = 675675.
constexpr f64 kNtscHz = 60.0 / 1.001;
constexpr u64 kNtscPeriod = 675675;
constexpr u32 kFieldLines = 263;
constexpr size_t kMaxFbs = 32;

enum ViReg : u32 {
  kVTiming = 0x00,
  kDispCfg = 0x02,
  kTopHi = 0x1C,
  kTopLo = 0x1E,
  kBottomHi = 0x24,
  kBottomLo = 0x26,
  kVPos = 0x2C,
  kHPos = 0x2E,
  kDi0 = 0x30,
  kDi1 = 0x34,
  kDi2 = 0x38,
  kDi3 = 0x3C,
  kHScale = 0x4A,
  kDtvStatus = 0x6E,
};

// High half of a display-interrupt register.
struct DisplayIrq {
  u16 raw;
  static constexpr u16 kEnable = 1 << 12;
  static constexpr u16 kStatus = 1 << 15;
  bool raised() const { return (raw & (kEnable | kStatus)) == (kEnable | kStatus); }
};

struct ViState {
  u16 regs[64];
  u64 frameStartTb;
  u64 dueTb;
  u32 frames;
  std::vector<u32> fbs;  // oldest first
  u32 top[2];            // front, previous
  u32 flips;
  f64 hz = kNtscHz;
  u64 period = kNtscPeriod;
  f64 lateEma;
  bool logChecked;
  bool log;
};

ViState s_vi;

u16& reg(u32 offset) { return s_vi.regs[(offset & 0x7E) >> 1]; }

// The four display interrupts share one PI cause, so it falls only when none of them has both
// enable and status set.
void updateDisplayIrq() {
  bool on = false;
  for (u32 r : {kDi0, kDi1, kDi2, kDi3}) on |= DisplayIrq{reg(r)}.raised();
  piSetIrq(pi::kVi, on);
}

// The step is a fraction of 256: 128 stretches by 2.0 and 256 leaves the width alone. A clear bit
// 12 or a zero step gives 1.0, which also avoids dividing by zero.
float hScale(u16 value) {
  u32 step = value & 0x1FF;
  return (value & (1 << 12)) && step ? 256.0f / float(step) : 1.0f;
}

// Joins the two halves into an address. For example, high 0x1002 and low 0 give 0x020000, and bit
// 12 of the high half shifts that by 5 to 0x400000. Zero means no buffer and is ignored.
void noteFramebuffer(u32 hiOffset) {
  u32 hi = reg(hiOffset);
  u32 value = hi << 16 | reg(hiOffset + 2);
  u32 addr = value & 0xFFFFFF;
  if (hi & (1 << 12)) addr <<= 5;  // in 32-byte units
  if (addr == 0) return;
  if (hiOffset == kTopHi) {
    if (!s_vi.logChecked) {
      s_vi.logChecked = true;
      s_vi.log = envFlag("J5_VI_LOG");
    }
    if (s_vi.log) logf("vi", "TFBL %08X (active lines %u)", addr, viXfbLines());
    // Only a changed top-field address counts as a flip. Writing the same one again leaves the
    // previous buffer intact instead of replacing it with the front one.
    if (addr != s_vi.top[0]) {
      s_vi.top[1] = s_vi.top[0];
      s_vi.top[0] = addr;
      ++s_vi.flips;
    }
  }
  if (std::find(s_vi.fbs.begin(), s_vi.fbs.end(), addr) == s_vi.fbs.end()) {
    // Entries leave in the order they were first seen; using a buffer again does not move it back
    // in the list.
    if (s_vi.fbs.size() >= kMaxFbs) s_vi.fbs.erase(s_vi.fbs.begin());
    s_vi.fbs.push_back(addr);
    logf("vi", "frame buffer %08X", addr);
  }
}

u32 beamLine() {
  if (s_vi.period == 0) return 1;
  return u32((tbNow() - s_vi.frameStartTb) * kFieldLines / s_vi.period % kFieldLines) + 1;
}

// Arms the next retrace slightly early by the average lateness, so the usual wake-up delay cancels
// out. From an average of 0, a retrace 1000 ticks late moves it to 100. The correction is capped
// at an eighth of a period.
void scheduleNext(u64 late) {
  // Punctual retraces average in as 0; very late ones (a hitch, a load) are
  // left out so one stall does not pull every later frame early.
  if (late < s_vi.period / 4) s_vi.lateEma = 0.1 * f64(late) + 0.9 * s_vi.lateEma;
  u64 correction = std::min<u64>(s_vi.period / 8, u64(s_vi.lateEma));
  // Read again: a state loaded by the hooks may have rebased it.
  s_vi.dueTb = s_vi.frameStartTb + s_vi.period - correction;
  schedule(kSlotVi, s_vi.dueTb);
}

}  // namespace

u32 viRead(u32 offset) {
  switch (offset & 0x7E) {
    case kVPos:
      return beamLine();
    case kHPos:
      return 1;
    case kDtvStatus:
      return 0;
    default:
      return reg(offset);
  }
}

void viWrite(u32 offset, u16 value) {
  offset &= 0x7E;
  reg(offset) = value;
  // This range holds both halves of all four display-interrupt registers; a write can enable,
  // disable or acknowledge one, so the cause is worked out again.
  if (offset >= 0x30 && offset <= 0x3F) {
    updateDisplayIrq();
  } else if (offset == kTopLo) {
    // The address is taken when the low half is written, using whatever high half is stored. A
    // write to the high half alone takes effect only with the next low one.
    noteFramebuffer(kTopHi);
  } else if (offset == kBottomLo) {
    noteFramebuffer(kBottomHi);
  } else if (offset == kHScale) {
    gfx::setXfbScaleX(hScale(value));
  }
}

void viRegister() {
  viReset();  // power-on
  ioRegister(IoBlock::VI, {"VI", viRead, viWrite, nullptr});
}

// A rate of 50 gives 810000 ticks. Zero or less gives period 0, which beamLine checks for before
// dividing. The retrace already armed keeps its due time.
void viSetRate(int rate) {
  f64 hz = rate == 60 ? kNtscHz : f64(rate);
  s_vi.hz = hz;
  s_vi.period = hz > 0 ? u64(f64(kTbHz) / hz + 0.5) : 0;
  logf("vi", "retrace rate %.2f Hz", hz);
}

f64 viRate() { return s_vi.hz; }
u64 viPeriod() { return s_vi.period; }
u32 viRetraceCount() { return s_vi.frames; }
bool viIsFramebuffer(u32 address) { return std::find(s_vi.fbs.begin(), s_vi.fbs.end(), address) != s_vi.fbs.end(); }
u32 viFlipCount() { return s_vi.flips; }
u32 viFrontBuffer() { return s_vi.top[0]; }
u32 viPreviousBuffer() { return s_vi.top[1]; }

u32 viXfbLines() {
  // The field holds the lines of one field: 0x0F06 gives 240, doubled to 480 unless bit 2 of the
  // display configuration is set.
  u32 active = (reg(kVTiming) >> 4) & 0x3FF;
  return (reg(kDispCfg) & 0x4) ? active : active * 2;
}

bool viLocateCopy(u32 destination, u32 stride, u32& line, u32& lines) {
  lines = viXfbLines();
  if (stride == 0 || ((reg(kVTiming) >> 4) & 0x3FF) == 0) return false;
  for (u32 base : s_vi.top) {
    if (base == 0 || destination < base) continue;
    u32 off = destination - base;
    if (off % stride == 0 && off / stride < lines) {
      line = off / stride;
      return true;
    }
  }
  return false;
}

void onVi() {
  u64 now = tbNow();
  u64 late = 0;
  if (s_vi.dueTb != 0 && now > s_vi.dueTb) {
    late = now - s_vi.dueTb;
    g_viLateSumTb += late;
    g_viLateMaxTb = std::max(g_viLateMaxTb, late);
  }
  // The new frame is timed from the actual retrace, not the due time, so delays are not made up by
  // a burst of short frames.
  s_vi.frameStartTb = now;
  ++s_vi.frames;
  // Display interrupts 0 and 1 fire at the retrace; 2 and 3 are never set here.
  for (u32 r : {kDi0, kDi1})
    if (reg(r) & DisplayIrq::kEnable) reg(r) |= DisplayIrq::kStatus;
  updateDisplayIrq();
  siPollAll();
  cardFlushNow();
  mods::codesFrame();
  codepatch::retrace();
  gameStateTick();
  diRetrace();
  ra::frame();
  viFrameHook();
  scheduleNext(late);
}

void viStartRetrace() {
  s_vi.frameStartTb = tbNow();
  s_vi.dueTb = s_vi.frameStartTb + s_vi.period;
  schedule(kSlotVi, s_vi.dueTb);
}

void viReset() {
  s_vi = ViState{};
  g_viLateSumTb = 0;
  g_viLateMaxTb = 0;
}

void viSaveState(state::Writer& w) {
  w.put(s_vi.regs);
  w.put(s_vi.frameStartTb);
  w.put(s_vi.dueTb);
  w.put(s_vi.frames);
  // The count goes before the addresses because viLoadState needs it to size the list; both
  // functions must keep the same field order.
  w.put<u64>(s_vi.fbs.size());
  for (u32 a : s_vi.fbs) w.put(a);
  w.put(s_vi.top);
}

StateApply viLoadState(state::Reader& r) {
  ViState next{};
  r.get(next.regs);
  r.get(next.frameStartTb);
  r.get(next.dueTb);
  r.get(next.frames);
  const u64 n = r.get<u64>();
  // The list never holds more than 32; a longer one is damage.
  if (!r.ok || n > kMaxFbs || n > r.remaining() / 4) {
    r.ok = false;
    return {};
  }
  next.fbs.resize(n);
  for (u32& a : next.fbs) r.get(a);
  r.get(next.top);
  next.frameStartTb = r.rebase(next.frameStartTb);
  next.dueTb = r.rebase(next.dueTb);
  // Assigns field by field so that the rate, period, lateness average, flip count and log switch
  // keep their running values. The event slot is not armed here; eventsLoadState restores its due
  // time.
  return [next = std::move(next)] {
    std::copy(std::begin(next.regs), std::end(next.regs), s_vi.regs);
    s_vi.frameStartTb = next.frameStartTb;
    s_vi.dueTb = next.dueTb;
    s_vi.frames = next.frames;
    s_vi.fbs = next.fbs;
    std::copy(std::begin(next.top), std::end(next.top), s_vi.top);
    gfx::setXfbScaleX(hScale(reg(kHScale)));
  };
}

}  // namespace rt
