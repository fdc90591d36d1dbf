// External interface: three channels, the memory cards behind channels 0
// and 1, and the clock/SRAM chip on channel 0's second device.
#include "runtime/hw/exi.h"

#include <ctime>

#include "runtime/cpu/memory.h"
#include "runtime/hw/card.h"
#include "runtime/hw/io.h"
#include "runtime/hw/pi.h"

namespace rt {

namespace {

// Byte offsets within one channel; the channels follow one another 0x14 bytes apart. A write to
// kControl with bit 0 set runs the whole transfer before exiWrite returns.
enum ExiReg : u32 { kStatus = 0x00, kDmaAddr = 0x04, kDmaLen = 0x08, kControl = 0x0C, kData = 0x10 };
constexpr u32 kChannelBytes = 0x14;
constexpr u32 kChannels = 3;

// Status bits.
constexpr u32 kExiIrq = 1u << 1;
constexpr u32 kTcIrq = 1u << 3;
constexpr u32 kSelect0 = 1u << 7;
constexpr u32 kSelect1 = 1u << 8;
constexpr u32 kSelectAny = 7u << 7;
// Not taken from the stored register: exiRead works it out from the card's presence at each read.
constexpr u32 kConnected = 1u << 12;
// Bits 1, 3 and 11, the three interrupt flags, which clear when written as 1.
constexpr u32 kWriteToClear = 0x80A;

constexpr u32 kDmaMask = 0x03FFFFE0;
// Commands are compared without bit 31 and the low byte, so 0xA0000100 selects the SRAM just as
// 0x20000100 does.
constexpr u32 kCmdRtc = 0x20000000;
constexpr u32 kCmdSram = 0x20000100;
// 2000-01-01 00:00:00 UTC, the console clock's epoch, in Unix seconds.
constexpr i64 kRtcEpoch = 946684800;

enum Mode : u32 { kModeRead = 0, kModeWrite = 1, kModeReadWrite = 2 };

// latched tells whether the command has arrived since the device was selected. position counts the
// bytes moved after it and starts from 0 with each new command.
struct IplState {
  bool latched;
  u32 command;
  u32 position;
};

struct ExiState {
  u32 regs[15];  // channel c's five registers at c * 5
  u8 sram[64];
  IplState ipl;
};

ExiState s_exi;
i64 (*s_clock)() = nullptr;

// Five words for each channel: kDmaLen of channel 1 is entry 5 + 2 = 7.
u32& reg(u32 ch, u32 r) { return s_exi.regs[ch * 5 + r / 4]; }

void updateCause() {
  bool on = false;
  for (u32 ch = 0; ch < kChannels; ++ch) {
    u32 s = reg(ch, kStatus);
    // Each pair is a mask bit with its flag just above. The three channels share one interrupt
    // line, so all are checked each time.
    if (((s & 0x3) == 0x3) || ((s & 0xC) == 0xC) || ((s & 0xC00) == 0xC00)) on = true;
  }
  piSetIrq(pi::kExi, on);
}

i64 hostNow() { return s_clock ? s_clock() : i64(time(nullptr)); }

u8 iplRead() {
  IplState& d = s_exi.ipl;
  u32 pos = d.position++;
  u32 kind = d.command & 0x7FFFFF00;
  if (kind == kCmdRtc) {
    u32 secs = u32(hostNow() - kRtcEpoch);
    // The seconds go out highest byte first and repeat after four: position 0 shifts by 24,
    // position 3 by 0.
    return u8(secs >> (8 * (3 - (pos & 3))));
  }
  if (kind == kCmdSram) return s_exi.sram[pos & 0x3F];
  return 0;
}

void iplWrite(u8 byte) {
  IplState& d = s_exi.ipl;
  u32 pos = d.position++;
  // The position advances for other commands too, but their bytes are dropped, so the clock can't
  // be set. SRAM positions wrap at 64.
  if ((d.command & 0x7FFFFF00) == kCmdSram) s_exi.sram[pos & 0x3F] = byte;
}

// Serves the clock and SRAM by DMA or, for 1 to 4 bytes, through the data register. The DMA branch
// never latches a command, so one has to come first as an immediate write.
void iplTransfer(u32 ch, u32 control) {
  const u32 mode = (control >> 2) & 3;
  const u32 n = ((control >> 4) & 3) + 1;
  u32& data = reg(ch, kData);
  if (control & 2) {
    u32 len = reg(ch, kDmaLen);
    u8* mem = physPtr(reg(ch, kDmaAddr), len);
    if (!mem) return;
    for (u32 i = 0; i < len; ++i) {
      if (mode == kModeRead)
        mem[i] = iplRead();
      else
        iplWrite(mem[i]);
    }
    return;
  }
  if (mode == kModeWrite) {
    // The first immediate write after selection is the command, taken from all 32 bits of the data
    // register whatever the byte count.
    if (!s_exi.ipl.latched) {
      s_exi.ipl = {true, data, 0};
      return;
    }
    // Bytes leave from the top of the register: with n = 2, 0x12340000 sends 0x12 and then 0x34.
    // Reads fill it the same way and leave the unused low bytes 0.
    for (u32 i = 0; i < n; ++i) iplWrite(u8(data >> (24 - 8 * i)));
    return;
  }
  u32 v = 0;
  for (u32 i = 0; i < n; ++i) v |= u32(iplRead()) << (24 - 8 * i);
  data = v;
}

void cardTransfer(u32 ch, u32 control) {
  const int slot = int(ch);
  const u32 mode = (control >> 2) & 3;
  const u32 n = ((control >> 4) & 3) + 1;
  u32& data = reg(ch, kData);
  if (control & 2) {
    u32 len = reg(ch, kDmaLen);
    u8* mem = physPtr(reg(ch, kDmaAddr), len);
    if (!mem) return;
    if (mode == kModeRead)
      cardExchangeBlock(slot, nullptr, mem, len);
    else
      cardExchangeBlock(slot, mem, nullptr, len);
    return;
  }
  u8 out[4] = {}, in[4] = {};
  // A read sends zeros to the card, since the exchange moves bytes both ways at once. A plain
  // write leaves the data register as it was.
  if (mode != kModeRead)
    for (u32 i = 0; i < n; ++i) out[i] = u8(data >> (24 - 8 * i));
  cardExchangeBlock(slot, out, in, n);
  if (mode == kModeWrite) return;
  u32 v = 0;
  for (u32 i = 0; i < n; ++i) v |= u32(in[i]) << (24 - 8 * i);
  data = v;
}

// Routes the transfer by the selected device. With none selected an immediate read gives 0, and
// with one that isn't there all ones. A DMA in those cases leaves memory untouched.
void transfer(u32 ch, u32 control) {
  const u32 sel = reg(ch, kStatus) & kSelectAny;
  const u32 mode = (control >> 2) & 3;
  const bool dma = control & 2;
  if (sel == 0) {
    if (!dma && mode != kModeWrite) reg(ch, kData) = 0;
    return;
  }
  if (ch == 0 && sel == kSelect1) return iplTransfer(ch, control);
  if (ch <= 1 && sel == kSelect0 && cardPresent(int(ch))) return cardTransfer(ch, control);
  if (!dma && mode != kModeWrite) reg(ch, kData) = 0xFFFFFFFF;
}

void writeStatus(u32 ch, u32 value) {
  u32& s = reg(ch, kStatus);
  const u32 old = s;
  // Flags stay unless written as 1, and the other bits take the new value: with 0xC stored,
  // writing 0xC leaves 0x4, so the flag is cleared and its mask stays.
  s = ((old & kWriteToClear) | (value & ~kWriteToClear)) & ~(value & kWriteToClear);
  // The devices react to a change of the select bit, not to its level. Newly selecting the
  // clock/SRAM chip makes the next immediate write a command again.
  if (ch == 0 && (value & kSelect1) && !(old & kSelect1)) s_exi.ipl.latched = false;
  if (ch <= 1) {
    const int slot = int(ch);
    if ((value & kSelect0) && !(old & kSelect0)) cardSelect(slot);
    // Has to follow the assignment above, which would otherwise overwrite the interrupt flag that
    // a deselected card raises.
    if (!(value & kSelect0) && (old & kSelect0) && cardDeselect(slot)) s |= kExiIrq;
  }
  updateCause();
}

}  // namespace

u32 exiRead(u32 offset) {
  if (offset >= kChannels * kChannelBytes) return 0;
  // Splits the offset into channel and register: 0x1C is channel 1, register 0x08.
  const u32 ch = offset / kChannelBytes, r = offset % kChannelBytes & ~3u;
  u32 v = reg(ch, r);
  if (r == kStatus) {
    v &= ~kConnected;
    if (ch <= 1 && cardPresent(int(ch))) v |= kConnected;
  }
  return v;
}

void exiWrite(u32 offset, u32 value) {
  if (offset >= kChannels * kChannelBytes) return;
  const u32 ch = offset / kChannelBytes, r = offset % kChannelBytes & ~3u;
  switch (r) {
    case kStatus:
      writeStatus(ch, value);
      break;
    case kDmaAddr:
    case kDmaLen:
      reg(ch, r) = value & kDmaMask;
      break;
    case kControl:
      reg(ch, r) = value;
      if (value & 1) {
        transfer(ch, value);
        // The start bit clears and the completion flag is set only after the data has moved, so a
        // game that sees either finds the transfer finished.
        reg(ch, kControl) &= ~1u;
        reg(ch, kStatus) |= kTcIrq;
        updateCause();
      }
      break;
    default:
      reg(ch, r) = value;
  }
}

void exiRegister() {
  s_exi = ExiState{};  // power-on; the SRAM's defaults follow from hwInit
  ioRegister(IoBlock::EXI, {"EXI", exiRead, nullptr, exiWrite});
}

// Clears all 64 bytes, including those exiCardInit derives, so it has to run before that one.
void exiSramDefaults() {
  std::fill(std::begin(s_exi.sram), std::end(s_exi.sram), 0);
  const u8 head[4] = {0x00, 0x2C, 0xFF, 0xD0};
  std::copy(head, head + 4, s_exi.sram);
  s_exi.sram[0x13] = 0x2C;
  // Agrees with the checksum in exiCardInit: twelve zero ID bytes add up to 0, whose complement is
  // 0xFF.
  s_exi.sram[0x3A] = 0xFF;
  s_exi.sram[0x3B] = 0xFF;
}

void exiCardInit() {
  cardInit();
  // A formatted card (device ID 0) carries the serial that the card library
  // checks against this console's flash ID.
  std::vector<u8> h = cardHeaderBytes(0, 512);
  // With no header, or a nonzero device ID, the SRAM keeps the values it has.
  if (h.empty() || h[0x20] != 0 || h[0x21] != 0) return;
  u64 seed = 0;
  // The seed is the big-endian 64-bit number in header bytes 0x0C to 0x13.
  for (int i = 0; i < 8; ++i) seed = seed << 8 | h[0x0C + i];
  u8 sum = 0;
  for (int i = 0; i < 12; ++i) {
    u64 r = (seed * 1103515245 + 12345) >> 16;
    // The header's first 12 bytes are the ID plus a pseudo-random byte each, so subtracting the
    // same sequence, modulo 256, gives the ID back. The seed must advance exactly once for each
    // byte, or the remaining bytes come out wrong.
    s_exi.sram[0x14 + i] = u8(h[i] - (r & 0xFF));
    sum = u8(sum + s_exi.sram[0x14 + i]);
    seed = ((r * 1103515245 + 12345) >> 16) & 0x7FFF;
  }
  s_exi.sram[0x3A] = u8(~sum);
}

u8* exiSram() { return s_exi.sram; }

// Field order and the three padding bytes are the format exiLoadState expects; change both
// together.
void exiSaveState(state::Writer& w) {
  const u8 pad[3] = {};
  w.put(s_exi.regs);
  w.put(s_exi.sram);
  w.put<u8>(s_exi.ipl.latched);
  w.put(pad);
  w.put(s_exi.ipl.command);
  w.put(s_exi.ipl.position);
}

StateApply exiLoadState(state::Reader& r) {
  // Reads into a separate state, so the live one stays as it is until the returned function is
  // called.
  ExiState next{};
  u8 pad[3];
  r.get(next.regs);
  r.get(next.sram);
  next.ipl.latched = r.get<u8>() != 0;
  r.get(pad);
  r.get(next.ipl.command);
  r.get(next.ipl.position);
  return [next] { s_exi = next; };
}

void exiSetClock(i64 (*unixNow)()) { s_clock = unixNow; }

}  // namespace rt
