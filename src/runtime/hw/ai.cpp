// Audio interface: the sample counter runs from the time base at 32 or
// 48 kHz while playing and raises its interrupt at the programmed count;
// the audio DMA itself lives with the DSP registers.
#include "runtime/hw/ai.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "runtime/hw/io.h"
#include "runtime/hw/pi.h"
#include "runtime/os/events.h"

namespace rt {

namespace {

// Derives the sample counter on demand from a base count and the time that count was taken, so
// nothing ticks per sample. Writes to the control or timing register move the base or the target
// and then arm an event slot for the moment the two meet; onAiCount, run for that event, latches
// the interrupt bit and updates the processor interface. The trace beside it keeps a ring of
// recent audio events and reports blocks that play again without a new mix.
enum AiReg : u32 { kControl = 0x00, kVolume = 0x04, kCounter = 0x08, kTiming = 0x0C };

struct AiControl {
  u32 raw;
  static constexpr u32 kPlay = 1u << 0;
  static constexpr u32 kCounter48k = 1u << 1;
  static constexpr u32 kIrqMask = 1u << 2;
  static constexpr u32 kIrq = 1u << 3;
  static constexpr u32 kIrqValid = 1u << 4;
  static constexpr u32 kCounterReset = 1u << 5;
  static constexpr u32 kDma32k = 1u << 6;
  bool playing() const { return raw & kPlay; }
  u32 counterRate() const { return raw & kCounter48k ? 48000 : 32000; }
  // The latched bit reaches the processor only while the mask bit is set too; either one alone
  // leaves the line low.
  bool irqRaised() const { return (raw & (kIrqMask | kIrq)) == (kIrqMask | kIrq); }
};

struct AiState {
  u32 regs[4];  // control, volume, sample counter (as written), interrupt timing
  // The count at countBaseTb; while playback is stopped it is the counter's whole value.
  u32 countBase;
  u64 countBaseTb;
};

struct TraceEvent {
  u64 tb;
  char kind;
  u32 value;
};

constexpr u32 kTraceEvents = 24;

struct AiTrace {
  TraceEvent events[kTraceEvents];
  u32 count;
  std::unordered_map<u32, u32> mixes;
  std::unordered_map<u32, u32> mixesPlayed;
};

AiState s_ai;
AiTrace s_trace;
f64 s_audioSpeed = 1;
bool s_audioMute = false;
bool s_traceOn = false;  // J5_AI_LOG, read when the block registers

// Bits 2 and 3 pick the register, so any offset stays inside the array: 0x08 and 0x18 both give
// index 2.
u32& reg(u32 offset) { return s_ai.regs[(offset >> 2) & 3]; }
AiControl control() { return {reg(kControl)}; }

u32 counterNow() {
  const AiControl c = control();
  if (!c.playing()) return s_ai.countBase;
  const u64 now = tbNow();
  // A base rebased past the present counts from zero.
  const u64 elapsed = now > s_ai.countBaseTb ? now - s_ai.countBaseTb : 0;
  // Multiplying before dividing keeps fractions of a second: half a second at 48 kHz adds 24000.
  // The sum wraps at 32 bits.
  return s_ai.countBase + u32(u64(c.counterRate()) * elapsed / kTbHz);
}

void updateCause() { piSetIrq(pi::kAi, control().irqRaised()); }

void planCounterIrq() {
  const AiControl c = control();
  if (!(c.playing() && (c.raw & AiControl::kIrqValid))) {
    unschedule(kSlotAiCount);
    return;
  }
  const u32 count = counterNow(), target = reg(kTiming);
  // A target already reached is due one sample from now. With target 48000 and count 0 at 48 kHz,
  // the event is due in one second.
  const u64 samples = target > count ? target - count : 1;
  schedule(kSlotAiCount, tbNow() + samples * kTbHz / c.counterRate());
}

void writeControl(u32 v) {
  // Taken before the register changes, because counterNow uses the old play bit and rate for the
  // time already passed.
  const u32 count = counterNow();
  const u32 old = reg(kControl);
  constexpr u32 kAck = AiControl::kIrq;
  // The interrupt bit is cleared by writing 1 and kept by writing 0. With old 0x0C, writing 0x0D
  // gives 0x05, while writing 0x05 gives 0x0D.
  u32 next = ((old & kAck) | (v & ~kAck)) & ~(v & kAck);
  s_ai.countBase = v & AiControl::kCounterReset ? 0 : count;
  s_ai.countBaseTb = tbNow();
  // The reset bit acts once and reads back as 0.
  next &= ~AiControl::kCounterReset;
  reg(kControl) = next;
  updateCause();
  planCounterIrq();
}

// Walks the ring backwards, newest first, and prints the age of each event in milliseconds.
std::string recentEvents(u64 now) {
  std::string out;
  const u32 n = std::min(s_trace.count, kTraceEvents);
  for (u32 k = 0; k < n; ++k) {
    const TraceEvent& e = s_trace.events[(s_trace.count - 1 - k) % kTraceEvents];
    const f64 ago = f64(now - e.tb) * 1000 / f64(kTbHz);
    char buf[48];
    if (e.value)
      snprintf(buf, sizeof buf, " %c:%04X@%.1f", e.kind, e.value & 0xFFFF, ago);
    else
      snprintf(buf, sizeof buf, " %c@%.1f", e.kind, ago);
    out += buf;
  }
  return out;
}

}  // namespace

u32 aiRead(u32 offset) {
  if ((offset & 0xC) == kCounter) return counterNow();
  return reg(offset);
}

void aiWrite(u32 offset, u32 value) {
  switch (offset & 0xC) {
    case kControl:
      writeControl(value);
      break;
    case kTiming:
      reg(offset) = value;
      planCounterIrq();
      break;
    default:
      reg(offset) = value;
  }
}

void aiRegister() {
  s_ai = AiState{};  // power-on
  s_trace = AiTrace{};
  ioRegister(IoBlock::AI, {"AI", aiRead, nullptr, aiWrite});
  s_traceOn = envFlag("J5_AI_LOG");
}

void onAiCount() {
  reg(kControl) |= AiControl::kIrq;
  updateCause();
}

// The sense is opposite to the counter's rate bit: here a set bit selects the lower rate.
u32 aiDmaRate() { return control().raw & AiControl::kDma32k ? 32000 : 48000; }

void setAudioSpeed(f64 speed, bool mute) {
  s_audioSpeed = speed > 1 ? speed : 1;  // NaN too falls back to 1
  s_audioMute = mute;
}
f64 audioSpeed() { return s_audioSpeed; }
bool audioMuted() { return s_audioMute; }

bool aiTraceOn() { return s_traceOn; }

void aiTraceEvent(char kind, u32 value) {
  if (!aiTraceOn()) return;
  // Both kinds are cut to the same 32-byte units, so a mix and a later play of one block share a
  // map key.
  if (kind == 'B' || kind == 'M') value &= 0x3FFFFE0;
  const u64 now = tbNow();
  s_trace.events[s_trace.count % kTraceEvents] = {now, kind, value};
  ++s_trace.count;
  if (kind == 'M') ++s_trace.mixes[value];
  if (kind != 'B') return;
  auto mixed = s_trace.mixes.find(value);
  const u32 mixes = mixed == s_trace.mixes.end() ? 0 : mixed->second;
  auto played = s_trace.mixesPlayed.find(value);
  // An unchanged mix count since the last play means stale sound: 7 then and 7 now is logged, 7
  // then 8 is not. A block's first play has no earlier count and is not logged.
  if (played != s_trace.mixesPlayed.end() && played->second == mixes && s_audioSpeed == 1 && !s_audioMute)
    logf("ai", "block %08X plays without a new mix; recent (ms ago):%s", value, recentEvents(now).c_str());
  s_trace.mixesPlayed[value] = mixes;
}

void aiSaveRegisters(state::Writer& w) { w.put(s_ai.regs); }

StateApply aiLoadRegisters(state::Reader& r) {
  u32 regs[4];
  r.get(regs);
  // The array is captured by value, so the apply may run after this function's locals are gone.
  return [=] { std::copy(std::begin(regs), std::end(regs), s_ai.regs); };
}

void aiSaveCounter(state::Writer& w) {
  w.put(s_ai.countBaseTb);
  w.put(s_ai.countBase);
}

StateApply aiLoadCounter(state::Reader& r) {
  const u64 baseTb = r.rebase(r.get<u64>());
  const u32 base = r.get<u32>();
  return [=] {
    s_ai.countBaseTb = baseTb;
    s_ai.countBase = base;
  };
}

}  // namespace rt
