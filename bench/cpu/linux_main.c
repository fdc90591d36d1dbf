/* One kernel under qemu-ppc: KERNEL and SIZE come from the build. */
#include "kernels.h"

int main(void) { return (int)(KERNEL(SIZE) & 0x7F); }
