/* The floating-point cases: each routine of fpops.S and fpprog.c with its
 * argument, run under qemu-ppc by the Linux program and translated on the
 * host by the test. Every routine is f(out, arg) and leaves its results in
 * the 256 bytes at out. Included from C and C++. */
#pragma once

#define QV_FP_OUT 0x80400000u /* the result buffer */
#define QV_FP_OUT_SIZE 256u
#define QV_FP_REGION 0x80400000u /* the region the Linux program maps */
#define QV_FP_REGION_SIZE 0x100000u
#define QV_FP_STACK_TOP 0x804FFF00u /* gpr[1] of the translated runs */

/* X(routine, arg) */
#define QV_FP_CASES(X)                                                                                            \
  X(x_arith, 0)                                                                                                   \
  X(x_arith, 1) X(x_arith, 2) X(x_arith, 3) X(x_arith, 4) X(x_arith, 5) X(x_arith, 6) X(x_arith, 7) X(x_arith, 8) \
      X(x_arith, 9) X(x_arith, 10) X(x_arith, 11) X(x_arith, 12)                                                  \
      X(x_round, 0) X(x_round, 1) X(x_round, 2) X(x_round, 3) X(x_mem, 0) X(x_operand, 0) X(x_operand, 1)         \
          X(x_operand, 2) X(x_operand, 3) X(x_operand, 4) X(x_operand, 5) X(x_operand, 6) X(c_poly, 32)           \
              X(c_single, 64) X(c_convert, 32) X(c_compare, 16) X(x_singles, 0) X(x_singles, 1) X(x_singles, 2)    \
                  X(x_singles, 3)
