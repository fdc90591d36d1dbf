// Defines roundKernelO3, the -O3 build of the kernel that fp_round_test.cpp checks.
#define KERNEL roundKernelO3
#include "fp_round_kernel.h"
