// The accesses of translated code and the interpreter that name their
// instruction: the paged window's paths and the doublewords. A file of their
// own: only what calls them needs the window's address-taking miss.
#include "runtime/cpu/access.h"

namespace rt {

u32 loadWindow(u32 ea, u32 n, u32 pc) {
  return n == 1 ? loadWindowN<1>(ea, pc) : n == 2 ? loadWindowN<2>(ea, pc) : loadWindowN<4>(ea, pc);
}

void storeWindow(u32 ea, u32 value, u32 n, u32 pc) {
  if (n == 1) return storeWindowN<1>(ea, value, pc);
  if (n == 2) return storeWindowN<2>(ea, value, pc);
  storeWindowN<4>(ea, value, pc);
}

u64 rd64At(u32 ea, u32 pc) {
  u64 hi = loadAt<4>(ea, pc);
  return (hi << 32) | loadAt<4>(ea + 4, pc);
}

void wr64At(u32 ea, u64 v, u32 pc) {
  storeAt<4>(ea, u32(v >> 32), pc);
  storeAt<4>(ea + 4, u32(v), pc);
}

// The held accesses' slow paths. The plain-memory test also sends the low
// and locked-cache addresses here.
extern "C" u32 qv_loadSlow(u32 ea, u32 n, u32 pc) {
  if (isVmAddr(ea)) return loadWindow(ea, n, pc);
  if (isIoAddr(ea)) return loadRare(ea, n);
  return n == 1   ? detail::fromBig<1>(g_base + ea)
         : n == 2 ? detail::fromBig<2>(g_base + ea)
                  : detail::fromBig<4>(g_base + ea);
}

extern "C" void qv_storeSlow(u32 ea, u32 value, u32 n, u32 pc) {
  if (isVmAddr(ea)) return storeWindow(ea, value, n, pc);
  storeRare(ea, value, n);
}

extern "C" u64 qv_load64Slow(u32 ea, u32 pc) { return rd64At(ea, pc); }

extern "C" void qv_store64Slow(u32 ea, u64 value, u32 pc) { wr64At(ea, value, pc); }

}  // namespace rt
