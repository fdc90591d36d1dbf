// Auxiliary RAM: sample memory the game fills by DMA and the microcode
// emulations read. Zero at program load, like the console's after boot.
#include "runtime/hw/aram.h"

#include <cstring>
#include <memory>

#include "runtime/hw/hw_calls.h"
#include "runtime/log.h"
#include "runtime/memory.h"

namespace rt {

namespace {

u8 s_aram[kAramSize];

bool aramLog() {
  static const bool on = envFlag("J5_ARAM_LOG");
  return on;
}

}  // namespace

u8* aramBase() { return s_aram; }

bool aramTransfer(const AramDma& dma) {
  u8* mem = physPtr(dma.main, dma.length);
  if (!mem) return false;
  // Byte by byte: the ARAM side may wrap anywhere within the transfer.
  for (u32 i = 0; i < dma.length; ++i) {
    u8& a = s_aram[(dma.aram + i) & (kAramSize - 1)];
    if (dma.toMain)
      mem[i] = a;
    else
      a = mem[i];
  }
  if (dma.toMain) watchHost(dma.main, dma.length, "ARAM DMA");
  if (aramLog())
    logf("aram", "%s mram %08X aram %08X len %X", dma.toMain ? "A->M" : "M->A", dma.main, dma.aram, dma.length);
  return true;
}

void aramSaveState(state::Writer& w) {
  w.put<u64>(kAramSize);
  w.bytes(s_aram, kAramSize);
}

StateApply aramLoadState(state::Reader& r) {
  const u64 size = r.get<u64>();
  if (!r.ok) return {};
  if (size != kAramSize) {
    logf("state", "save state: ARAM of %llu bytes, this console has %u", static_cast<unsigned long long>(size),
         kAramSize);
    r.ok = false;
    return {};
  }
  if (r.remaining() < kAramSize) {
    r.ok = false;
    return {};
  }
  // The reader's bytes outlive the apply: the section is applied before
  // the load returns.
  const u8* bytes = r.cur;
  r.cur += kAramSize;
  return [bytes] { memcpy(s_aram, bytes, kAramSize); };
}

}  // namespace rt
