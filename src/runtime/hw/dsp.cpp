// DSP interface: mailboxes in both directions with the boot ROM's protocol,
// mail routing to the microcode emulation, the ARAM DMA with its timing and
// the audio DMA, whose block boundaries pace the game's sound.
#include "runtime/hw/dsp.h"

#include <algorithm>
#include <deque>

#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "runtime/cpu/ctx.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"
#include "runtime/hw/ai.h"
#include "runtime/hw/aram.h"
#include "runtime/hw/hw_calls.h"
#include "runtime/hw/io.h"
#include "runtime/hw/pi.h"
#include "runtime/os/events.h"
#include "runtime/os/threads.h"

namespace rt {

namespace {

// Byte offsets of the 16-bit registers. A Hi/Lo pair forms one 32-bit value through reg32. Writing
// kMailToDspLo sends a mail and writing kAramLenLo starts the ARAM DMA, so the other registers of
// each must be written first.
enum DspReg : u32 {
  kMailToDspHi = 0x00,
  kMailToDspLo = 0x02,
  kMailFromDspHi = 0x04,
  kMailFromDspLo = 0x06,
  kControl = 0x0A,
  kAramMode = 0x16,
  kAramMainHi = 0x20,
  kAramMainLo = 0x22,
  kAramAddrHi = 0x24,
  kAramAddrLo = 0x26,
  kAramLenHi = 0x28,
  kAramLenLo = 0x2A,
  kAiStartHi = 0x30,
  kAiStartLo = 0x32,
  kAiControl = 0x36,
  kAiBlocksLeft = 0x3A,
};

// Names the bits of the control register. Each of the three interrupt flags has its mask bit just
// above it, and irqRaised asks for both bits of at least one pair.
struct DspControl {
  u16 raw;
  static constexpr u16 kReset = 1 << 0;
  static constexpr u16 kInterruptDsp = 1 << 1;
  static constexpr u16 kHalt = 1 << 2;
  static constexpr u16 kAiIrq = 1 << 3;
  static constexpr u16 kAiMask = 1 << 4;
  static constexpr u16 kAramIrq = 1 << 5;
  static constexpr u16 kAramMask = 1 << 6;
  static constexpr u16 kDspIrq = 1 << 7;
  static constexpr u16 kDspMask = 1 << 8;
  static constexpr u16 kAramBusy = 1 << 9;
  static bool both(u16 v, u16 a, u16 b) { return (v & (a | b)) == (a | b); }
  bool irqRaised() const {
    return both(raw, kAiIrq, kAiMask) || both(raw, kAramIrq, kAramMask) || both(raw, kDspIrq, kDspMask);
  }
};

// DSP states: reset, the boot ROM waiting for the microcode's parameters,
// the microcode running.
enum : u32 { kDspReset = 0, kDspBootRom = 1, kDspRunning = 3 };

// Keeps addresses and lengths on 32-byte steps and below 64 MB; it also drops the direction bit
// that shares the ARAM length register.
constexpr u32 kDmaMask = 0x3FFFFE0;
constexpr u16 kAiEnable = 0x8000;
constexpr u16 kAramToMain = 0x8000;
constexpr u32 kBootGreeting = 0x8071FEED;
constexpr u32 kBootDone = 0xDCD10000;
constexpr u64 kHoldBackWindow = 809'999;  // just under 20 ms
constexpr u64 kHoldBackRetry = 20'250;    // 0.5 ms
constexpr u32 kSalBufferBytes = 2560;

// running guards the event: onAi does nothing while it is 0. blocks may be 0, which onAi plays as
// one block.
struct AiDma {
  u8 running;
  u32 address;  // of the block being played
  u32 blocks;   // its length in 32-byte blocks
};

// Mails to the CPU show one at a time in mailOut, with the rest queued; posting and consuming keep
// the queue empty unless mailOutValid is set. bootParamIdx is -1 while the boot ROM expects a
// command and 0 or more while it expects that command's value. aramDoneTb is 0 when no transfer is
// in flight.
struct DspState {
  u16 regs[32];
  u32 mailToDsp;
  bool mailToDspFull;
  std::deque<u32> mailsFromDsp;  // behind the one on display
  u32 mailOut;
  bool mailOutValid;
  u32 state;
  u32 bootParams[16];  // [15]: the parameter command waiting for its value
  i32 bootParamIdx = -1;
  AiDma aiDma;
  u64 aramDoneTb;
  u64 aiDue;  // next block boundary, 0 none
};

DspState s_dsp;

u16& reg(u32 offset) { return s_dsp.regs[(offset >> 1) & 31]; }
u32 reg32(u32 hi) { return u32(reg(hi)) << 16 | reg(hi + 2); }
DspControl control() { return {reg(kControl)}; }
// Read from the registers at each use, so a new start address counts until the moment the boundary
// takes it.
u32 nextBlock() { return reg32(kAiStartHi) & kDmaMask; }

// J5_DSP_LOG, and whether a block outside main memory was told: both from
// the devices' start.
bool s_log = false;
bool s_toldOutside = false;

bool dspLog() { return s_log; }

void updateCause() { piSetIrq(pi::kDsp, control().irqRaised()); }

// Reads a big-endian word from game memory; an address outside memory gives 0, which callers treat
// as no value.
u32 be32At(u32 addr) {
  const u8* p = physPtr(addr, 4);
  return p ? u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3] : 0;
}

// The sound library's AI buffer pointer, when the game has one.
u32 salBufferSym() {
  // Looked up once and kept. A result of 0 means the game has no such symbol, and holdBack then
  // skips its tests of that buffer.
  static const u32 addr = gameSym("salAIBufferBase") & 0x1FFFFFF;
  return addr;
}

// Moves the next queued mail on display. When none is left, mailOut keeps its old value and just
// the valid flag drops.
void consumeMail() {
  if (!s_dsp.mailOutValid) return;
  s_dsp.mailOutValid = false;
  if (s_dsp.mailsFromDsp.empty()) return;
  s_dsp.mailOut = s_dsp.mailsFromDsp.front();
  s_dsp.mailsFromDsp.pop_front();
  s_dsp.mailOutValid = true;
}

// Boot parameters come as two mails: a command with 0x80F3 in its high half, then a value. While a
// command is expected, other mails are ignored.
void bootParameter(u32 mail) {
  if (s_dsp.bootParamIdx < 0) {
    if (mail >> 16 == 0x80F3) {
      s_dsp.bootParams[15] = mail;
      // Low nibble plus bits 12 and 13 moved down to bits 2 and 3: 0x80F3D001 gives 1 + 4 = 5. The
      // result can't be negative, so the next mail is taken as the value.
      s_dsp.bootParamIdx = i32((mail & 0xF) + ((mail >> 10) & 0xC));
    }
    return;
  }
  // Cleared before the switch, so an unknown command also uses up its value and the next mail is
  // read as a command.
  s_dsp.bootParamIdx = -1;
  u32* p = s_dsp.bootParams;
  switch (p[15]) {
    case 0x80F3A001:
      p[0] = mail;  // IRAM's main-memory address
      break;
    case 0x80F3C002:
      p[1] = mail;  // IRAM address
      break;
    case 0x80F3A002:
      p[2] = mail;  // IRAM length
      break;
    case 0x80F3B002:
      p[3] = mail;
      break;
    case 0x80F3D001:
      p[4] = mail;  // start vector: the microcode runs
      s_dsp.state = kDspRunning;
      logf("dsp", "ucode boot: iram mmem=%08X len=%X dsp=%04X, start %04X", p[0], p[2], p[1], mail);
      dspPostMail(kBootDone, true);
      break;
    default:
      break;
  }
}

// Joins the low half to the high half stored earlier and delivers the mail according to the DSP
// state: to the boot ROM, to the microcode emulation, or nowhere during reset.
void mailToDsp(u16 low) {
  s_dsp.mailToDsp = (s_dsp.mailToDsp & 0xFFFF0000) | low;
  s_dsp.mailToDspFull = false;  // taken at once
  const u32 mail = s_dsp.mailToDsp;
  if (dspLog()) logf("dsp", "CPU->DSP mail %08X (state %d)", mail, int(s_dsp.state));
  if (s_dsp.state == kDspBootRom) return bootParameter(mail);
  if (s_dsp.state != kDspRunning) return;
  u32 reply = 0;
  // One of the two emulations takes the mail, and a reply is posted, with an interrupt, only if it
  // reports one.
  const bool answered = axDspActive() ? axDspMail(mail, reply) : musyxDspMail(mail, reply);
  if (answered) dspPostMail(reply, true);
}

void writeControl(u16 v) {
  const u16 old = reg(kControl);
  // Interrupt bits clear by writing 1, busy is the DMA's, reset is a pulse.
  constexpr u16 kAck = DspControl::kAiIrq | DspControl::kAramIrq | DspControl::kDspIrq;
  constexpr u16 kKept = kAck | DspControl::kAramBusy;
  constexpr u16 kWritten = u16(~(kKept | DspControl::kReset));
  // Flags and the busy bit come from the old value, the other bits from the write, and flags
  // written as 1 clear. With 0x18 stored, writing 0x18 leaves 0x10, an acknowledged audio
  // interrupt with its mask kept; writing 0x10 leaves 0x18. The reset bit is never stored.
  const u16 next = u16(((old & kKept) | (v & kWritten)) & ~(v & kAck));
  reg(kControl) = next;
  if (v & DspControl::kAiIrq) aiTraceEvent('A', 0);
  if (v & DspControl::kDspIrq) aiTraceEvent('D', 0);
  // Drops the mails in both directions and a half-received boot parameter. The ARAM and audio DMA
  // carry on.
  if (v & DspControl::kReset) {
    s_dsp.state = kDspReset;
    s_dsp.mailsFromDsp.clear();
    s_dsp.mailOutValid = false;
    s_dsp.mailToDspFull = false;
    s_dsp.bootParamIdx = -1;
  }
  // Releasing halt after a reset starts the boot ROM, which greets without an interrupt. This
  // follows the reset handling, so a single write may reset and release. Releasing halt in another
  // state doesn't restart the boot.
  if ((old & DspControl::kHalt) && !(next & DspControl::kHalt) && s_dsp.state == kDspReset) {
    s_dsp.state = kDspBootRom;
    dspPostMail(kBootGreeting, false);
  }
  if ((v & DspControl::kInterruptDsp) && dspLog()) logf("dsp", "CPU interrupts DSP");
  updateCause();
}

// Shared by the event and by a poll of the control register. Zeroing aramDoneTb marks the transfer
// as done, so whichever comes second does nothing.
void completeAram() {
  s_dsp.aramDoneTb = 0;
  reg(kControl) = u16((reg(kControl) & ~DspControl::kAramBusy) | DspControl::kAramIrq);
  updateCause();
}

// Copies the data at once and delays just the busy bit's end and the interrupt. For 64 KB the
// delay is 65536 * 40.5M / 2^31 = 1235 ticks plus 50, about 32 microseconds. The fixed 50 also
// keeps a zero-length transfer's completion in the future.
void startAram() {
  const u16 lenHi = reg(kAramLenHi);
  const AramDma dma{reg32(kAramMainHi) & kDmaMask, ((u32(reg(kAramAddrHi)) << 16) + reg(kAramAddrLo)) & kDmaMask,
                    reg32(kAramLenHi) & kDmaMask, (lenHi & kAramToMain) != 0};
  if (!aramTransfer(dma))
    fatal(
        "ARAM DMA with bad main memory address %08X len %X (DSP registers 20-2A: %04X %04X %04X %04X %04X %04X, "
        "called from %08X)",
        dma.main, dma.length, reg(kAramMainHi), reg(kAramMainLo), reg(kAramAddrHi), reg(kAramAddrLo), lenHi,
        reg(kAramLenLo), curCtx().lr);
  reg(kControl) |= DspControl::kAramBusy;
  // A copy rate of 2 GiB per second, plus a fixed start-up.
  s_dsp.aramDoneTb = tbNow() + ((u64(dma.length) * kTbHz) >> 31) + 50;
  schedule(kSlotAram, s_dsp.aramDoneTb);
}

// Starts, stops or adjusts the audio DMA. Clearing the enable bit also removes the pending
// boundary.
void writeAiControl(u16 v) {
  reg(kAiControl) = v;
  AiDma& d = s_dsp.aiDma;
  if (!(v & kAiEnable)) {
    d.running = 0;
    unschedule(kSlotAi);
    return;
  }
  // A write while running leaves the current block and its timing alone; onAi takes the new length
  // at the next boundary.
  if (d.running) return;
  d = {1, nextBlock(), u32(v & 0x7FFF)};
  // Calls the boundary handler directly, so the first block needn't wait for an event.
  onAi();
}

// The game's mixer has not caught up: the boundary may wait for it, but
// only while it is less than 20 ms late and only for the libraries that
// rely on it.
bool holdBack(u64 now) {
  const DspControl c = control();
  // Holding back applies at normal speed, with the audio interrupt enabled and a boundary due.
  if (audioSpeed() != 1 || !(c.raw & DspControl::kAiMask) || !s_dsp.aiDue) return false;
  // The times are unsigned, so the early case has to be ruled out before the subtraction, which
  // would otherwise wrap to a huge lateness.
  if (now < s_dsp.aiDue || now - s_dsp.aiDue > kHoldBackWindow) return false;
  const u32 sal = salBufferSym();
  bool waits = axDspActive();
  if (sal) {
    const u32 b = be32At(sal) & kDmaMask;
    // Without the AX emulation, waiting requires the current block to start within the 2560 bytes
    // from the library's buffer pointer. The first comparison keeps the unsigned difference from
    // wrapping.
    if (b && s_dsp.aiDma.address >= b && s_dsp.aiDma.address - b < kSalBufferBytes) waits = true;
  }
  if (!waits) return false;
  // An interrupt not yet acknowledged, or a start address still equal to the current block's,
  // means the game hasn't supplied the next block.
  if ((c.raw & DspControl::kAiIrq) || nextBlock() == s_dsp.aiDma.address) return true;
  return sal && (be32At(sal + 8) == 1 || be32At(sal + 12) == 1);
}

// Must run before onAi replaces the block address, because it compares the next block with the one
// just played. It stays quiet when the interrupt was handled, the address is new and the delay is
// at most 2 ms.
void logBoundary(u64 now) {
  if (!aiTraceOn() || audioSpeed() != 1) return;
  // The signed cast lets an early boundary show as negative instead of as a huge number.
  const f64 late = s_dsp.aiDue ? f64(i64(now - s_dsp.aiDue)) * 1000 / f64(kTbHz) : 0;
  const u32 next = nextBlock();
  const bool same = next == s_dsp.aiDma.address;
  const bool pending = control().raw & DspControl::kAiIrq;
  if (!pending && !same && late <= 2) return;
  logf("ai", "boundary %.2f ms late: interrupt %s, next %08X%s", late, pending ? "NOT handled" : "handled", next,
       same ? " = the block just played" : "");
}

void playBlock(u32 address, u32 blocks, u32 rate) {
  if (audioMuted()) return;
  // A block is 32 bytes, or 8 stereo frames of 4 bytes: 20 blocks are 640 bytes and 160 frames.
  if (const u8* p = physPtr(address, blocks * 32)) return audio::push(p, blocks * 8, rate);
  // Logged once until the next dspRegister, since a bad address could otherwise fill the log at
  // each boundary.
  if (s_toldOutside) return;
  s_toldOutside = true;
  logf("ai", "audio block %08X of %u blocks is outside main memory: not played (DSP registers 30-36: %04X %04X %04X)",
       address, blocks, reg(kAiStartHi), reg(kAiStartLo), reg(kAiControl));
}

}  // namespace

u32 dspRead(u32 offset) {
  switch (offset & 0x3E) {
    case kMailToDspHi:
      // Bit 15 is the mailbox's full flag and hides the mail's own top bit; the mailbox towards
      // the CPU works alike. The greeting 0x8071FEED thus reads 0x8071 while valid and 0x0071 once
      // taken with no mail behind it.
      return u32(s_dsp.mailToDspFull) << 15 | ((s_dsp.mailToDsp >> 16) & 0x7FFF);
    case kMailToDspLo:
      return s_dsp.mailToDsp & 0xFFFF;
    case kMailFromDspHi:
      return u32(s_dsp.mailOutValid) << 15 | ((s_dsp.mailOut >> 16) & 0x7FFF);
    // Reading the low half takes the mail and brings up the next, so the high half must be read
    // first.
    case kMailFromDspLo: {
      const u32 low = s_dsp.mailOut & 0xFFFF;
      consumeMail();
      return low;
    }
    case kControl:
      // A game polling the busy bit sees the DMA done once its time has come,
      // without waiting for the event.
      if (s_dsp.aramDoneTb && tbNow() >= s_dsp.aramDoneTb) {
        unschedule(kSlotAram);
        completeAram();
      }
      return reg(kControl);
    case kAramMode:
      return reg(kAramMode) | 1u;  // ready
    case kAiBlocksLeft:
      // Gives the whole length of the current block while the DMA runs; it doesn't count down as
      // the block plays.
      return s_dsp.aiDma.running ? s_dsp.aiDma.blocks : 0;
    default:
      return reg(offset);
  }
}

void dspWrite(u32 offset, u16 value) {
  switch (offset & 0x3E) {
    case kMailToDspHi:
      // Only stores the high half; the mail goes out when the low half is written.
      s_dsp.mailToDsp = u32(value) << 16 | (s_dsp.mailToDsp & 0xFFFF);
      break;
    case kMailToDspLo:
      mailToDsp(value);
      break;
    case kControl:
      writeControl(value);
      break;
    case kAramLenLo:
      reg(offset) = value;
      startAram();
      break;
    case kAiControl:
      writeAiControl(value);
      break;
    default:
      reg(offset) = value;
  }
}

void dspRegister() {
  s_dsp = DspState{};  // power-on
  ioRegister(IoBlock::DSP, {"DSP", dspRead, dspWrite, nullptr});
  s_log = envFlag("J5_DSP_LOG");
  s_toldOutside = false;
}

// Shows the mail at once if the mailbox is free, otherwise queues it in order. The interrupt is
// raised now even for a queued mail.
void dspPostMail(u32 mail, bool interrupt) {
  if (s_dsp.mailOutValid) {
    s_dsp.mailsFromDsp.push_back(mail);
  } else {
    s_dsp.mailOut = mail;
    s_dsp.mailOutValid = true;
  }
  if (!interrupt) return;
  reg(kControl) |= DspControl::kDspIrq;
  updateCause();
}

void onAram() {
  if (s_dsp.aramDoneTb) completeAram();
}

// Handles the end of one audio block and the start of the next. It either retries in 0.5 ms while
// the mixer lags, or takes the new address and length, raises the interrupt, plays the block and
// schedules the next boundary.
void onAi() {
  AiDma& d = s_dsp.aiDma;
  if (!d.running) return;
  const u64 now = tbNow();
  if (holdBack(now)) {
    schedule(kSlotAi, now + kHoldBackRetry);
    return;
  }
  logBoundary(now);
  d.address = nextBlock();
  d.blocks = reg(kAiControl) & 0x7FFF;
  aiTraceEvent('B', d.address);
  // Raised as the block starts, which gives the game that block's playing time to set up the
  // following one.
  reg(kControl) |= DspControl::kAiIrq;
  updateCause();
  // A length of 0 counts as one block, so the interval stays above zero and the event moves
  // forward. At 32000 Hz and normal speed, 20 blocks last 20 * 324M / 32000 = 202500 ticks, or 5
  // ms.
  const u32 blocks = std::max<u32>(d.blocks, 1);
  const u32 rate = aiDmaRate();
  playBlock(d.address, blocks, rate);
  // 8 stereo frames per block at 40.5 MHz.
  const u64 interval = u64(f64(blocks) * 324'000'000.0 / (audioSpeed() * f64(rate)));
  // An exact cadence while less than four intervals behind; from the
  // present after a longer stall.
  const bool onPace = s_dsp.aiDue && now >= s_dsp.aiDue && now - s_dsp.aiDue < 4 * interval;
  // On pace, the interval is added to the due time and not to the present, so lateness doesn't
  // build up: a 202500-tick block begun 1000 ticks late ends 201500 ticks from now.
  s_dsp.aiDue = (onPace ? s_dsp.aiDue : now) + interval;
  schedule(kSlotAi, s_dsp.aiDue);
}

// The order and widths must match dspLoadState. The queue goes out as a 64-bit count followed by
// its mails. aiDue is missing here because dspSaveAiDue writes it separately.
void dspSaveState(state::Writer& w) {
  w.put(s_dsp.regs);
  w.put(s_dsp.mailToDsp);
  w.put<u8>(s_dsp.mailToDspFull);
  w.put<u64>(s_dsp.mailsFromDsp.size());
  for (u32 m : s_dsp.mailsFromDsp) w.put(m);
  w.put(s_dsp.mailOut);
  w.put<u8>(s_dsp.mailOutValid);
  w.put(s_dsp.state);
  w.put(s_dsp.bootParams);
  w.put(s_dsp.bootParamIdx);
  const u8 pad[3] = {};
  w.put(s_dsp.aiDma.running);
  w.put(pad);
  w.put(s_dsp.aiDma.address);
  w.put(s_dsp.aiDma.blocks);
  w.put(s_dsp.aramDoneTb);
}

StateApply dspLoadState(state::Reader& r) {
  DspState next{};
  r.get(next.regs);
  r.get(next.mailToDsp);
  next.mailToDspFull = r.get<u8>() != 0;
  const u64 queued = r.get<u64>();
  // Rejects a count larger than the remaining bytes could hold before the loop fills the queue.
  // Dividing the remainder avoids the overflow that multiplying the count could cause.
  if (!r.ok || queued > r.remaining() / 4) {
    r.ok = false;
    return {};
  }
  for (u64 k = 0; k < queued; ++k) next.mailsFromDsp.push_back(r.get<u32>());
  r.get(next.mailOut);
  next.mailOutValid = r.get<u8>() != 0;
  r.get(next.state);
  r.get(next.bootParams);
  r.get(next.bootParamIdx);
  u8 pad[3];
  r.get(next.aiDma.running);
  r.get(pad);
  r.get(next.aiDma.address);
  r.get(next.aiDma.blocks);
  // The completion is an absolute time, so it passes through the reader's rebase, as the audio due
  // time does.
  next.aramDoneTb = r.rebase(r.get<u64>());
  return [next = std::move(next)] {
    // Carries aiDue across the replacement, so the result is the same whether this or
    // dspLoadAiDue's function is applied first.
    const u64 due = s_dsp.aiDue;  // read apart, later in the section
    s_dsp = next;
    s_dsp.aiDue = due;
  };
}

void dspSaveAiDue(state::Writer& w) { w.put(s_dsp.aiDue); }

StateApply dspLoadAiDue(state::Reader& r) {
  const u64 due = r.rebase(r.get<u64>());
  return [due] { s_dsp.aiDue = due; };
}

}  // namespace rt
