/* CPU benchmark kernels, compiled for the guest and for the host from the
   same source. Each takes a size and returns a checksum of its result. */
#ifndef QV_BENCH_KERNELS_H
#define QV_BENCH_KERNELS_H
#ifdef __cplusplus
extern "C" {
#endif
unsigned k_checksum(unsigned n);
unsigned k_sort(unsigned n);
unsigned k_sieve(unsigned n);
unsigned k_matmul(unsigned n);
unsigned k_physics(unsigned n);
unsigned k_transform(unsigned n);
#ifdef __cplusplus
}
#endif
#endif
