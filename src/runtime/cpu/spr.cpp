// The special-purpose register store, the guest time base, the locked-cache
// DMA engine and the "CPU " save-state section.
#include <cstring>

#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "runtime/cpu/cpu.h"
#include "runtime/cpu/cpu_calls.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/vm.h"

namespace rt {

namespace {

enum Spr : u32 {
  kDsisr = 18,
  kDar = 19,
  kDec = 22,
  kSdr1 = 25,
  kSrr0 = 26,
  kSrr1 = 27,
  kTblRead = 268,
  kTbuRead = 269,
  kSprg0 = 272,
  kSprg3 = 275,
  kTblWrite = 284,
  kTbuWrite = 285,
  kPvr = 287,
  kHid2 = 920,
  kWpar = 921,
  kDmaU = 922,
  kDmaL = 923,
};

constexpr u32 kGekkoPvr = 0x00083214;
constexpr u32 kHid2QueueLength = 0x0F000000;  // DMA queue length: always empty
constexpr u32 kWparNotEmpty = 0x1;            // gather-pipe buffer: always drained

// DMA_L fields.
constexpr u32 kDmaTrigger = 0x2;
constexpr u32 kDmaFlush = 0x1;
constexpr u32 kDmaLoad = 0x10;
constexpr u32 kCacheOffsetMask = 0x3FE0;
constexpr u32 kLockedCacheBytes = 0x4000;

struct CpuState {
  u32 spr[1024];
  i64 tbOffset;
};

CpuState s_cpu;

u64 guestTb() { return tbNow() + u64(s_cpu.tbOffset); }

void lockedCacheDma() {
  u32 dmaU = s_cpu.spr[kDmaU];
  u32 dmaL = s_cpu.spr[kDmaL];
  u32 memAddr = dmaU & 0xFFFFFFE0;
  u32 cacheOffset = dmaL & kCacheOffsetMask;
  u32 count = ((dmaU & 0x1F) << 2) | ((dmaL >> 2) & 3);
  u32 len = (count ? count : 128) * 32;
  if (cacheOffset + len > kLockedCacheBytes)
    fatal("locked cache DMA past the cache: lc=%08X len=%u", dmaL & 0xFFFFFFE0, len);
  u8* mem = physPtr(memAddr, len);
  if (!mem) fatal("locked cache DMA to unmapped memory %08X (len %u)", memAddr, len);
  u8* cache = g_base + kLockedCache + cacheOffset;
  // Both sides hold guest bytes, so no swapping.
  if (dmaL & kDmaLoad)
    memcpy(cache, mem, len);
  else
    memcpy(mem, cache, len);
  s_cpu.spr[kDmaL] = dmaL & ~(kDmaTrigger | kDmaFlush);
}

}  // namespace

u32 mfspr(Ctx& ctx, u32 spr) {
  switch (spr) {
    case kDsisr:
      return ctx.dsisr;
    case kDar:
      return ctx.dar;
    case kDec:
      return decRead();
    case kSrr0:
      return ctx.srr0;
    case kSrr1:
      return ctx.srr1;
    case kTblRead:
      return u32(guestTb());
    case kTbuRead:
      return u32(guestTb() >> 32);
    case kPvr:
      return kGekkoPvr;
    case kHid2:
      return s_cpu.spr[kHid2] & ~kHid2QueueLength;
    case kWpar:
      return s_cpu.spr[kWpar] & ~kWparNotEmpty;
    default:
      if (spr >= kSprg0 && spr <= kSprg3) return ctx.sprg[spr - kSprg0];
      return s_cpu.spr[spr & 0x3FF];
  }
}

void mtspr(Ctx& ctx, u32 spr, u32 value) {
  switch (spr) {
    case kDsisr:
      ctx.dsisr = value;
      return;
    case kDar:
      ctx.dar = value;
      return;
    case kDec:
      decWrite(value);
      return;
    case kSdr1:
      s_cpu.spr[kSdr1] = value;
      vmSetSdr1(value);
      return;
    case kSrr0:
      ctx.srr0 = value;
      return;
    case kSrr1:
      ctx.srr1 = value;
      return;
    case kTblWrite: {
      // Keep the offset's high word; make the low word read `value` now.
      u64 high = u64(s_cpu.tbOffset) & 0xFFFFFFFF00000000ull;
      s_cpu.tbOffset = i64((high | value) - u64(u32(tbNow())));
      return;
    }
    case kTbuWrite:
      return;
    case kWpar:
      s_cpu.spr[kWpar] = value;
      gxResetGatherPipe();
      return;
    case kDmaL:
      s_cpu.spr[kDmaL] = value;
      if (value & kDmaTrigger) lockedCacheDma();
      return;
    default:
      if (spr >= kSprg0 && spr <= kSprg3) {
        ctx.sprg[spr - kSprg0] = value;
        return;
      }
      s_cpu.spr[spr & 0x3FF] = value;
  }
}

u32 mftb(Ctx&, u32 tbr) { return tbr == kTbuRead ? u32(guestTb() >> 32) : u32(guestTb()); }

void cpuSaveState(state::Writer& w) {
  w.tag("CPU ");
  w.bytes(s_cpu.spr, sizeof s_cpu.spr);
  w.put(s_cpu.tbOffset);
  vmSaveState(w);
}

void cpuLoadState(state::Reader& r) {
  // A failed tag leaves ok clear, and bytes() then zero-fills the store.
  r.tag("CPU ");
  r.bytes(s_cpu.spr, sizeof s_cpu.spr);
  i64 offset = 0;
  r.get(offset);
  // The guest time base continues from where it was when the state was saved.
  s_cpu.tbOffset = r.ok ? offset - r.tbDelta : 0;
  vmLoadState(r);
}

}  // namespace rt
