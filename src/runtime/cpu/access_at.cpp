// The accesses of translated code and the interpreter that name their
// instruction: the paged window's paths and the doublewords. A file of their
// own: only what calls them needs the window's address-taking miss.
#include "runtime/cpu/access.h"

// The stub of a faulting fast load (access_stubs.S, memory.cpp) calls this.
extern "C" void qv_fastLoadFinish(rt::u64* frame);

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

// Called by the stub with the saved registers (by encoding number), then
// the flags, the load's register and size, and its address and pc. The
// result goes where the load would have put it: the bytes as they lie in
// memory, zero-extended (a byte as the slow path gives it).
extern "C" void qv_fastLoadFinish(rt::u64* frame) {
  using namespace rt;
  u64 meta = frame[17], where = frame[18];
  u32 reg = u32(meta & 15), size = u32(meta >> 8) & 0xFF;
  u32 ea = u32(where), pc = u32(where >> 32);
  u64 v;
  if (size == 8)
    v = __builtin_bswap64(qv_load64Slow(ea, pc));
  else if (size == 4)
    v = swap32(qv_loadSlow(ea, 4, pc));
  else if (size == 2)
    v = swap16(u16(qv_loadSlow(ea, 2, pc)));
  else
    v = qv_loadSlow(ea, 1, pc);
  frame[reg] = v;
}
