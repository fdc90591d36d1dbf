// Serial interface: four standard controllers answering polls and direct
// commands from the records the input poll writes.
#include "runtime/hw/si.h"

#include <algorithm>
#include <cstring>

#include "runtime/base/log.h"
#include "runtime/hw/hw_calls.h"
#include "runtime/hw/io.h"
#include "runtime/hw/pi.h"

namespace rt {

namespace {

// The first three registers repeat for each channel, 12 bytes apart, so channel 2 has its high
// input word at 0x04 + 24 = 0x1C.
enum SiReg : u32 {
  kOutBuf = 0x00,
  kInHigh = 0x04,
  kInLow = 0x08,
  kPoll = 0x30,
  kComCsr = 0x34,
  kStatus = 0x38,
  kIoBuf = 0x80
};

constexpr u32 kTcInt = 1u << 31;
constexpr u32 kTcMask = 1u << 30;
constexpr u32 kComErr = 1u << 29;
constexpr u32 kRdstInt = 1u << 28;
constexpr u32 kRdstMask = 1u << 27;
constexpr u32 kNewDataAll = 0x20202020;

struct SiState {
  u32 regs[64];
};

SiState s_si;
PadReport s_pads[4];
RumbleCall s_rumble = nullptr;
u32 s_pollLogged = 0;
u32 s_siLogged = 0;

u32& reg(u32 offset) { return s_si.regs[(offset >> 2) & 63]; }
// Each channel owns one byte of the status register, channel 0 the topmost: the new-data bits are
// 29, 21, 13 and 5, which together make kNewDataAll.
u32 newDataBit(int ch) { return 1u << (29 - 8 * ch); }
u32 noResponseBit(int ch) { return 1u << (27 - 8 * ch); }

bool siLogOn() {
  static const bool on = envFlag("J5_SI_LOG");
  return on;
}

// Transfer-complete and input-ready share one PI cause, so both are weighed together; clearing one
// must not drop the line while the other is still raised and unmasked.
void updateCause() {
  u32 c = reg(kComCsr);
  bool on = ((c & kRdstInt) && (c & kRdstMask)) || ((c & kTcInt) && (c & kTcMask));
  piSetIrq(pi::kSi, on);
}

u8 ioByte(u32 i) { return u8(s_si.regs[kIoBuf / 4 + i / 4] >> (24 - 8 * (i % 4))); }

// Rewrites all 128 bytes, with zeros after the first n, so nothing of the command remains behind a
// short answer.
void setIoBuffer(const u8* bytes, u32 n) {
  for (u32 w = 0; w < 32; ++w) {
    u32 v = 0;
    for (u32 b = 0; b < 4; ++b) {
      u32 i = w * 4 + b;
      v |= u32(i < n ? bytes[i] : 0) << (24 - 8 * b);
    }
    s_si.regs[kIoBuf / 4 + w] = v;
  }
}

// The whole transfer finishes inside the COMCSR write that starts it. The command bytes are copied
// out first because the answer goes into the same buffer.
void runTransfer(u32 value) {
  const u8 sent[3] = {ioByte(0), ioByte(1), ioByte(2)};
  const u8 command = sent[0];
  const int port = int((value >> 1) & 3);
  const PadReport& pad = s_pads[port];
  u8 answer[10] = {};
  u32 n = 0;
  // An absent pad and an unknown command both leave n at 0, which is reported below as no
  // response.
  if (pad.present) {
    switch (command) {
      case 0x00:
      case 0xFF:
        answer[0] = 0x09;
        n = 3;
        break;
      case 0x40: {
        const u8 direct[8] = {u8(pad.buttons >> 8), u8(pad.buttons), pad.stickX,   pad.stickY,
                              pad.substickX,        pad.substickY,   pad.triggerL, pad.triggerR};
        std::memcpy(answer, direct, 8);
        n = 8;
        break;
      }
      case 0x41:
      case 0x42: {
        const u8 origin[10] = {0x00, 0x80, 0x80, 0x80, 0x80, 0x80, pad.triggerL, pad.triggerR, 0x00, 0x00};
        std::memcpy(answer, origin, 10);
        n = 10;
        break;
      }
      default:
        logf("si", "unknown SI command %02X on port %d", command, port);
    }
  }
  setIoBuffer(answer, n);
  u32& csr = reg(kComCsr);
  // Drops the start bit and any old error and latches completion. The interrupt itself is left to
  // the updateCause call that follows in siWrite.
  csr = (csr & ~(1u | kComErr)) | kTcInt;
  if (n == 0) {
    csr |= kComErr;
    reg(kStatus) |= noResponseBit(port);
  }
  if (siLogOn() && s_siLogged < 400) {
    ++s_siLogged;
    u32 outLen = (value >> 16) & 0x7F, inLen = (value >> 8) & 0x7F;
    logf("si", "transfer port %d: out %u [%02X %02X %02X] in %u -> %s %02X %02X %02X (COMCSR %08X SR %08X)", port,
         outLen ? outLen : 128, sent[0], sent[1], sent[2], inLen ? inLen : 128, n ? "ok" : "no response", answer[0],
         answer[1], answer[2], csr, reg(kStatus));
  }
}

}  // namespace

PadReport* padState(int port) { return &s_pads[port & 3]; }

void siSetRumbleCall(RumbleCall call) { s_rumble = call; }

u32 siRead(u32 offset) {
  u32 v = reg(offset);
  const u32 o = offset & 0xFC;
  // Reading a channel's high input word (0x04, 0x10, 0x1C or 0x28) consumes its new-data flag; the
  // low word has no such effect, and RDSTINT stays latched until COMCSR is written.
  if (o < kPoll && o % 12 == kInHigh) reg(kStatus) &= ~newDataBit(int(o / 12));
  return v;
}

void siWrite(u32 offset, u32 value) {
  switch (offset & 0xFC) {
    case kPoll:
      if (siLogOn() && value != reg(kPoll) && s_pollLogged < 100) {
        ++s_pollLogged;
        logf("si", "SIPOLL %08X (was %08X)", value, reg(kPoll));
      }
      reg(kPoll) = value;
      break;
    case kStatus:
      // Bit 31 sends the low two bits of every channel's output word to the rumble call; it is not
      // stored.
      if (value & (1u << 31))
        if (s_rumble)
          for (int n = 0; n < 4; ++n) s_rumble(n, reg(kOutBuf + 12 * u32(n)) & 3);
      // Writing 1 clears a bit only in the low half of each channel's byte, such as no-response.
      // The high halves, new-data included, ignore writes.
      reg(kStatus) &= (~value | 0xF0F0F0F0);
      break;
    case kComCsr: {
      // TCINT, COMERR and RDSTINT come from the register, the other bits from the value. Writing 1
      // to either interrupt bit clears it; COMERR changes only through a transfer.
      u32 keep = 0xB0000000;
      if (value & kTcInt) keep &= ~kTcInt;
      if (value & kRdstInt) keep &= ~kRdstInt;
      reg(kComCsr) = (value & 0x4FFFFFFF) | (reg(kComCsr) & keep);
      if (value & 1) runTransfer(value);
      updateCause();
      break;
    }
    default:
      reg(offset) = value;
  }
}

void siRegister() {
  s_si = SiState{};  // power-on
  ioRegister(IoBlock::SI, {"SI", siRead, nullptr, siWrite});
}

void siPollAll() {
  for (int n = 0; n < 4; ++n) {
    // Enable bits run downwards: channel 0 is bit 7 and channel 3 is bit 4.
    if (!(reg(kPoll) & (1u << (7 - n)))) continue;
    const PadReport& p = s_pads[n];
    if (p.present) {
      // A pad at rest gives 0x00808080: buttons 0x0080, then both stick axes at 0x80.
      reg(kInHigh + 12 * u32(n)) = u32(p.buttons) << 16 | u32(p.stickX) << 8 | p.stickY;
      reg(kInLow + 12 * u32(n)) = u32(p.substickX) << 24 | u32(p.substickY) << 16 | u32(p.triggerL) << 8 | p.triggerR;
      reg(kStatus) |= newDataBit(n);
    } else {
      reg(kStatus) |= noResponseBit(n);
    }
  }
  if (reg(kStatus) & kNewDataAll) {
    reg(kComCsr) |= kRdstInt;
    updateCause();
  }
}

void siVBlankPoll() { siPollAll(); }

void siSaveState(state::Writer& w) { w.put(s_si.regs); }

StateApply siLoadState(state::Reader& r) {
  SiState next{};
  r.get(next.regs);
  return [next] { s_si = next; };
}

void siPadsInit() {
  for (int n = 0; n < 4; ++n) s_pads[n] = PadReport{u8(n == 0), 0x0080, 0x80, 0x80, 0x80, 0x80, 0, 0};
}

}  // namespace rt
