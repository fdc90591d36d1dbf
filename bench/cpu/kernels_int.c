/* Integer kernels: a checksum over a buffer, a shell sort, a sieve. */
#include "kernels.h"

#define BUF 65536
static unsigned char s_buf[BUF];
static unsigned s_keys[8192];
static unsigned char s_sieve[1 << 20];

static unsigned lcg(unsigned* x) { return *x = *x * 1664525u + 1013904223u; }

/* Adler-style sums over 64 KiB, n passes. */
unsigned k_checksum(unsigned n) {
  unsigned x = 1, a = 1, b = 0;
  for (unsigned i = 0; i < BUF; ++i) s_buf[i] = (unsigned char)(lcg(&x) >> 24);
  for (unsigned p = 0; p < n; ++p) {
    for (unsigned i = 0; i < BUF; ++i) {
      a += s_buf[i];
      b += a;
    }
    a %= 65521u;
    b %= 65521u;
  }
  return (b << 16) | a;
}

/* Shell sort of 8192 keys, n times over fresh data. */
unsigned k_sort(unsigned n) {
  unsigned x = 7, sum = 0;
  for (unsigned r = 0; r < n; ++r) {
    for (unsigned i = 0; i < 8192; ++i) s_keys[i] = lcg(&x);
    for (unsigned gap = 4093; gap > 0; gap = gap == 1 ? 0 : gap / 3 + (gap / 3 == 0)) {
      for (unsigned i = gap; i < 8192; ++i) {
        unsigned v = s_keys[i], j = i;
        while (j >= gap && s_keys[j - gap] > v) {
          s_keys[j] = s_keys[j - gap];
          j -= gap;
        }
        s_keys[j] = v;
      }
      if (gap == 1) break;
    }
    sum += s_keys[0] ^ s_keys[4096] ^ s_keys[8191];
  }
  return sum;
}

/* Primes below 2^20, n times. */
unsigned k_sieve(unsigned n) {
  unsigned count = 0;
  for (unsigned r = 0; r < n; ++r) {
    for (unsigned i = 0; i < (1u << 20); ++i) s_sieve[i] = 1;
    for (unsigned i = 2; i * i < (1u << 20); ++i)
      if (s_sieve[i])
        for (unsigned j = i * i; j < (1u << 20); j += i) s_sieve[j] = 0;
    for (unsigned i = 2; i < (1u << 20); ++i) count += s_sieve[i];
  }
  return count;
}
