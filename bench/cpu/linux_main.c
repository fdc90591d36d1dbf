/* One kernel under qemu-ppc: KERNEL and its default SIZE come from the build;
   a size on the command line replaces it, and "-" runs nothing (the
   benchmark's measure of qemu's own start-up). */
#include "kernels.h"

int main(int argc, char** argv) {
  unsigned n = SIZE;
  if (argc > 1) {
    n = 0;
    for (const char* p = argv[1]; *p; ++p) {
      if (*p < '0' || *p > '9') return 0;
      n = n * 10 + (unsigned)(*p - '0');
    }
  }
  return (int)(KERNEL(n) & 0x7F);
}
