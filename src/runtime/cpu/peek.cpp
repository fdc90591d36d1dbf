// Guest reads for diagnostics: never a fault, never a page miss.
#include "runtime/base/log.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/vm.h"

namespace rt {

u32 peekGuest32(u32 ea) {
  const u8* p = nullptr;
  if (ea >= kVmBase && ea - kVmBase < kVmPages * 4096u) {
    const u8* page = g_vmRead[(ea - kVmBase) >> 12];
    if (!page) return 0;
    // The four bytes come from the page of the first; an unaligned word at
    // the page's end reads the page's last four bytes.
    u32 in = ea & 0xFFF;
    p = page + (in > 4092 ? 4092 : in);
  } else {
    bool mem1 = (ea >= kMem1Cached && ea - kMem1Cached <= kMem1Size - 4) ||
                (ea >= kMem1Uncached && ea - kMem1Uncached <= kMem1Size - 4);
    if (!mem1 || !g_base) return 0;
    p = g_base + ea;
  }
  return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}

}  // namespace rt
