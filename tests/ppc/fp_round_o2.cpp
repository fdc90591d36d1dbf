// Defines roundKernelO2, the -O2 build of the kernel that fp_round_test.cpp checks.
#define KERNEL roundKernelO2
#include "fp_round_kernel.h"
