// The doubleword accesses of translated code that name their instruction.
// A file of their own: only what calls them needs the paged window's
// address-taking miss.
#include "runtime/cpu/access.h"

namespace rt {

u64 rd64At(u32 ea, u32 pc) {
  u64 hi = loadAt<4>(ea, pc);
  return (hi << 32) | loadAt<4>(ea + 4, pc);
}

void wr64At(u32 ea, u64 v, u32 pc) {
  storeAt<4>(ea, u32(v >> 32), pc);
  storeAt<4>(ea + 4, u32(v), pc);
}

}  // namespace rt
