/* Runs every case of cases.h under qemu-ppc and prints, per case, the
 * registers, CR, XER, LR, CTR and the test data after the call. */
#include "cases.h"

struct qv_regs;
void qv_run(struct qv_regs* r, void* fn);
extern char qv_return_point[];

/* Only the address of each routine is used, so one prototype serves for all of them whatever their
   real arguments. A routine with several cases is declared several times, which C allows for
   identical declarations. */
#define DECLARE(FN, A, B, C, CR, XER, Q) void FN(void);
QV_CASES(DECLARE)

static long sys6(long n, long a, long b, long c, long d, long e, long f) {
  register long r0 __asm__("r0") = n;
  register long r3 __asm__("r3") = a;
  register long r4 __asm__("r4") = b;
  register long r5 __asm__("r5") = c;
  register long r6 __asm__("r6") = d;
  register long r7 __asm__("r7") = e;
  register long r8 __asm__("r8") = f;
  /* Linux on PowerPC reports failure through the summary overflow bit of CR0, with a positive
     error number in r3. The branch skips the negation on success, so callers see errors as
     negative values. */
  __asm__ volatile("sc\n\tbns+ 1f\n\tneg %1,%1\n1:"
                   : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5), "+r"(r6), "+r"(r7), "+r"(r8)
                   :
                   : "r9", "r10", "r11", "r12", "cr0", "ctr", "xer", "memory");
  return r3;
}

static char out[4096];
static unsigned used;

static void flush(void) {
  unsigned off = 0;
  /* A write may accept only part of the buffer, so the loop resumes at the first byte not yet
     taken. On an error or a zero result the rest is dropped. */
  while (off < used) {
    long n = sys6(4, 1, (long)(out + off), used - off, 0, 0, 0);
    if (n <= 0) break;
    off += (unsigned)n;
  }
  used = 0;
}

static void put(const char* s) {
  while (*s) {
    if (used == sizeof out) flush();
    out[used++] = *s++;
  }
}

static void hex(uint32_t v) {
  char b[10];
  for (int i = 0; i < 8; ++i) b[i] = "0123456789ABCDEF"[(v >> (28 - 4 * i)) & 15];
  b[8] = ' ';
  b[9] = 0;
  put(b);
}

int main(void) {
  long m = sys6(90, QV_REGION, QV_REGION_SIZE, 3, 0x32, -1, 0);
  /* The address has its top bit set and is negative as a 32-bit long, so a test for a negative
     result would reject a good mapping. Comparing for equality also catches a mapping placed
     elsewhere. */
  if (m != (long)QV_REGION) {
    put("mmap failed\n");
    flush();
    return 2;
  }
  put("lr ");
  hex((uint32_t)(unsigned long)qv_return_point);
  put("\n");
  struct qv_regs r;
/* Registers and data are set up again for each case, because routines such as p_sort and p_fill
   change the block and would otherwise feed the next case. */
#define RUN(FN, A, B, C, CR, XER, Q)                        \
  qv_case_init(&r, A, B, C, CR, XER);                       \
  qv_data_init((uint8_t*)QV_DATA);                          \
  qv_run(&r, (void*)FN);                                    \
  put(#FN " ");                                             \
  for (int i = 0; i < 32; ++i) hex(r.gpr[i]);               \
  hex(r.cr);                                                \
  hex(r.xer);                                               \
  hex(r.lr);                                                \
  hex(r.ctr);                                               \
  for (uint32_t i = 0; i < QV_DATA_SIZE; i += 4) hex(*(uint32_t*)(QV_DATA + i)); \
  put("\n");
  QV_CASES(RUN)
  flush();
  return 0;
}
