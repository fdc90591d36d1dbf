/*
 * Hands touched ranges to checkWords under g_codeWatch, without end wraparound.
 */
#include "mods/codepatch_internal.h"

namespace rt::codepatch {

void touched(u32 addr, u32 len) {
  if (g_codeWatch) checkWords(addr, u64(addr) + len);
}

}  // namespace rt::codepatch
