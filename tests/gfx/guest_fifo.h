#pragma once
// The guest's GX FIFO as the graphics library sets it up, for tests that
// send commands through the gather pipe.
#include "runtime/cpu/access.h"
#include "runtime/hw/gx_fifo.h"
#include "runtime/hw/io.h"
#include "runtime/hw/pe.h"
#include "runtime/hw/pi.h"

namespace bt {

inline constexpr rt::u32 kGuestCp = 0xCC000000, kGuestPi = 0xCC003000;

inline void cpPair(rt::u32 offset, rt::u32 v) {
  rt::wr16(kGuestCp + offset, rt::u16(v));
  rt::wr16(kGuestCp + offset + 2, rt::u16(v >> 16));
}

// The CP, PI and PE blocks and the FIFO at power-on.
inline void registerGuestFifo() {
  using namespace rt;
  ioRegister(IoBlock::CP, {"CP", [](u32 o) -> u32 { return gxCpRead(o); }, gxCpWrite, nullptr});
  piRegister();
  peRegister();
  gxInit();
}

// The ring linked to the CP and reading.
inline void linkGuestFifo(rt::u32 base, rt::u32 size) {
  rt::wr32(kGuestPi + 0x0C, base);
  rt::wr32(kGuestPi + 0x10, base + size - 32);
  rt::wr32(kGuestPi + 0x14, base);
  cpPair(0x20, base);
  cpPair(0x24, base + size - 32);
  cpPair(0x38, base);
  cpPair(0x34, base);
  rt::wr16(kGuestCp + 0x02, 0x0011);
}

}  // namespace bt
