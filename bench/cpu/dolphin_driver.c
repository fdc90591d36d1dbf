/* The kernels of the CPU benchmark one after the other, each between two
   reads of unmapped low addresses (0x10 + 8k before kernel k, 0x14 + 8k
   after it), which Dolphin reports with a time stamp: the markers of its
   time. The sizes are the build's (QV_DOLPHIN_SIZES). */
#include "kernels.h"

static inline void MARK(unsigned a) {
  unsigned v;
  __asm__ volatile("lwz %0,0(%1)" : "=r"(v) : "b"(a) : "memory");
}

volatile unsigned g_results[6];

void dolphin_driver(void) {
  static const unsigned sizes[] = {QV_DOLPHIN_SIZES};
  MARK(0x10);
  g_results[0] = k_checksum(sizes[0]);
  MARK(0x14);
  MARK(0x18);
  g_results[1] = k_sort(sizes[1]);
  MARK(0x1C);
  MARK(0x20);
  g_results[2] = k_sieve(sizes[2]);
  MARK(0x24);
  MARK(0x28);
  g_results[3] = k_matmul(sizes[3]);
  MARK(0x2C);
  MARK(0x30);
  g_results[4] = k_physics(sizes[4]);
  MARK(0x34);
  MARK(0x38);
  g_results[5] = k_transform(sizes[5]);
  MARK(0x3C);
}
