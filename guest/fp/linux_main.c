/* Runs every case of fpcases.h under qemu-ppc and prints, per case, the
 * result buffer as hexadecimal words. */
#include "fpcases.h"

typedef unsigned int u32;

#define DECLARE(FN, ARG) void FN(void* out, u32 arg);
/* Routines recur with other arguments; C accepts the repeated identical declarations. */
QV_FP_CASES(DECLARE)

static long sys6(long n, long a, long b, long c, long d, long e, long f) {
  register long r0 __asm__("r0") = n;
  register long r3 __asm__("r3") = a;
  register long r4 __asm__("r4") = b;
  register long r5 __asm__("r5") = c;
  register long r6 __asm__("r6") = d;
  register long r7 __asm__("r7") = e;
  register long r8 __asm__("r8") = f;
  /* The kernel flags an error in cr0's summary overflow bit with a positive errno in r3; bns skips
     the negation on success, so failures return -errno. */
  __asm__ volatile("sc\n\tbns+ 1f\n\tneg %1,%1\n1:"
                   : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5), "+r"(r6), "+r"(r7), "+r"(r8)
                   :
                   : "r9", "r10", "r11", "r12", "cr0", "ctr", "xer", "memory");
  return r3;
}

static char line[4096];

int main(void) {
  /* mmap of private anonymous memory, readable and writable, fixed at the address the cases
     expect. The result is compared whole because a valid address here is already negative as a
     32-bit long. */
  if (sys6(90, QV_FP_REGION, QV_FP_REGION_SIZE, 3, 0x32, -1, 0) != (long)QV_FP_REGION) return 2;
  u32* out = (u32*)QV_FP_OUT;
/* Zeroing first keeps one case's leftovers out of the next. A line takes 64 * 9 + 1 = 577
   characters, well within the buffer, and goes out through write to descriptor 1. */
#define RUN(FN, ARG)                                                      \
  {                                                                       \
    for (u32 k = 0; k < QV_FP_OUT_SIZE / 4; ++k) out[k] = 0;              \
    FN(out, ARG);                                                         \
    char* p = line;                                                       \
    for (u32 k = 0; k < QV_FP_OUT_SIZE / 4; ++k) {                        \
      for (int i = 7; i >= 0; --i) *p++ = "0123456789ABCDEF"[(out[k] >> (4 * i)) & 15]; \
      *p++ = ' ';                                                         \
    }                                                                     \
    *p++ = '\n';                                                          \
    sys6(4, 1, (long)line, p - line, 0, 0, 0);                            \
  }
  /* Lines carry no case name, so their order in the list identifies them. */
  QV_FP_CASES(RUN)
  return 0;
}
