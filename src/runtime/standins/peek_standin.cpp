// Until the session's guest peek lands: main memory only, 0 elsewhere.
#include "runtime/log.h"
#include "runtime/memory.h"

namespace rt {

u32 peekGuest32(u32 ea) {
  if (!g_base) return 0;
  bool mem1 = (ea >= kMem1Cached && ea - kMem1Cached <= kMem1Size - 4) ||
              (ea >= kMem1Uncached && ea - kMem1Uncached <= kMem1Size - 4);
  if (!mem1) return 0;
  const u8* p = g_base + ea;
  return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}

}  // namespace rt
