// Auxiliary RAM: sample memory the game fills by DMA and the microcode
// emulations read. Zero at program load, like the console's after boot.
#include "runtime/hw/aram.h"

#include <algorithm>
#include <cstring>

#include "runtime/base/log.h"
#include "runtime/cpu/memory.h"
#include "runtime/hw/hw_calls.h"

namespace rt {

namespace {

u8 s_aram[kAramSize];

bool s_log = false;  // J5_ARAM_LOG, read by aramInit

bool aramLog() { return s_log; }

}  // namespace

u8* aramBase() { return s_aram; }

void aramInit() {
  std::fill(std::begin(s_aram), std::end(s_aram), 0);
  s_log = envFlag("J5_ARAM_LOG");
}

bool aramTransfer(const AramDma& dma) {
  u8* mem = physPtr(dma.main, dma.length);
  if (!mem) return false;
  // The ARAM side wraps at its end: at most two spans.
  u32 done = 0;
  while (done < dma.length) {
    const u32 at = (dma.aram + done) & (kAramSize - 1);
    const u32 n = std::min(dma.length - done, kAramSize - at);
    if (dma.toMain)
      memcpy(mem + done, s_aram + at, n);
    else
      memcpy(s_aram + at, mem + done, n);
    done += n;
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
