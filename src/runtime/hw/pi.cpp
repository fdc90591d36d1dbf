// Processor interface: interrupt cause and mask, revision, reset code; the
// FIFO registers belong to the GX FIFO.
#include "runtime/hw/pi.h"

#include "runtime/base/log.h"
#include "runtime/hw/gx_fifo.h"
#include "runtime/hw/io.h"
#include "runtime/os/events.h"

namespace rt {

namespace {

enum PiReg : u32 {
  kCause = 0x00,
  kMask = 0x04,
  kFifoBase = 0x0C,
  kFifoEnd = 0x10,
  kFifoWrite = 0x14,
  kFifoReset = 0x18,
  kResetCode = 0x24,
  kRevision = 0x2C,
};

constexpr u32 kConsoleRevision = 0x246500B1;
// Only the two software bits are cleared by writing the cause register;
// device causes follow their devices' registers.
constexpr u32 kWritableCauses = 0x3;

struct PiState {
  u32 cause;
  u32 mask;
};

PiState s_pi;

// Touches only bit 0 of g_irqLine, because the decrementer in events.cpp keeps its own bit in the
// same word. When the line falls, g_irqPending is left as it is.
void updateLine() {
  if (s_pi.cause & s_pi.mask) {
    g_irqLine.fetch_or(1, std::memory_order_relaxed);
    g_irqPending.store(1, std::memory_order_relaxed);
  } else {
    g_irqLine.fetch_and(~1u, std::memory_order_relaxed);
  }
}

}  // namespace

void piSetIrq(u32 bits, bool on) {
  if (on)
    s_pi.cause |= bits;
  else
    s_pi.cause &= ~bits;
  updateLine();
}

bool piPending() { return (s_pi.cause & s_pi.mask) != 0; }

u32 piRead(u32 offset) {
  switch (offset) {
    case kCause:
      // The switch bit is added to the value read and not stored in the cause, so this does not
      // raise the line even when the mask includes it.
      return s_pi.cause | pi::kResetSwitch;
    case kMask:
      return s_pi.mask;
    case kFifoBase:
    case kFifoEnd:
    case kFifoWrite:
      return gxPiRead(offset);
    case kRevision:
      return kConsoleRevision;
    default:
      return 0;
  }
}

void piWrite(u32 offset, u32 value) {
  switch (offset) {
    case kCause:
      // With cause 0x203, writing 0x201 leaves 0x202: bit 0 goes, while the token cause stays
      // until the pixel engine drops it.
      s_pi.cause &= ~(value & kWritableCauses);
      updateLine();
      break;
    case kMask:
      // Unmasking a cause that is already set must raise the line at once, so the line is worked
      // out again here.
      s_pi.mask = value;
      updateLine();
      break;
    case kFifoBase:
    case kFifoEnd:
    case kFifoWrite:
    case kFifoReset:
      gxPiWrite(offset, value);
      break;
    case kResetCode:
      logf("pi", "reset code write %08X (the game asked for a reset)", value);
      break;
    default:
      break;
  }
}

void piRegister() {
  s_pi = PiState{};  // power-on
  // g_irqLine lives outside s_pi, so clearing the registers alone would leave an old interrupt
  // line up.
  updateLine();
  ioRegister(IoBlock::PI, {"PI", piRead, nullptr, piWrite});
}

void piSaveState(state::Writer& w) {
  w.put(s_pi.cause);
  w.put(s_pi.mask);
}

StateApply piLoadState(state::Reader& r) {
  PiState next{};
  r.get(next.cause);
  r.get(next.mask);
  return [next] { s_pi = next; };
}

void piRefreshLine() { updateLine(); }

}  // namespace rt
