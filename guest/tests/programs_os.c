/* The same routines compiled for size: other register allocation, shared
 * register save and restore routines, other loop shapes. */
#pragma GCC optimize("Os")
#define p_sum_words q_sum_words
#define p_fill q_fill
#define p_fib q_fib
#define p_gcd q_gcd
#define p_classify q_classify
#define p_switch_sum q_switch_sum
#define p_records q_records
#define p_sort q_sort
#define p_mul64 q_mul64
#define p_sub64 q_sub64
#define p_bits q_bits
#define p_hash q_hash
#define p_calls q_calls
#define p_divs q_divs
#include "programs.c"
