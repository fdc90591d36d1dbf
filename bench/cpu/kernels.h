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
/* The same, built without the host's vectoriser. */
unsigned k_checksum_scalar(unsigned n);
unsigned k_sort_scalar(unsigned n);
unsigned k_sieve_scalar(unsigned n);
unsigned k_matmul_scalar(unsigned n);
unsigned k_physics_scalar(unsigned n);
unsigned k_transform_scalar(unsigned n);
#ifdef __cplusplus
}
#endif
#endif
