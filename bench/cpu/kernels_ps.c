/* Paired-single kernel: a 3x4 matrix (rotation and translation) applied to
   an array of 3-vectors, n times over. On the guest the transform is the
   paired-single assembly of ps_transform.S; the host build uses the C below,
   which rounds each step as those instructions do, so both give the same bits. */
#include "kernels.h"

#define V 1024
static float s_src[V * 3], s_dst[V * 3];

void ps_transform(const float* m, const float* src, float* dst, unsigned count);

#ifndef __powerpc__
/* ps_madd: a * c + b rounded once in double (a product of two singles is
   exact there), then to single. */
static float madd(float a, float c, float b) { return (float)((double)a * (double)c + (double)b); }

void ps_transform(const float* m, const float* src, float* dst, unsigned count) {
  for (unsigned i = 0; i < count; ++i, src += 3, dst += 3) {
    float x = src[0], y = src[1], z = src[2];
    for (int r = 0; r < 3; ++r) {
      const float* row = m + 4 * r;
      float s0 = madd(row[2], z, row[0] * x);
      float s1 = madd(row[3], 1.0f, row[1] * y);
      dst[r] = s0 + s1;
    }
  }
}
#endif

unsigned k_transform(unsigned n) {
  /* A rigid motion (the 3-4-5 rotation about z, a shift): the points stay in range. */
  static const float m[12] __attribute__((aligned(8))) = {0.8f, -0.6f, 0.0f, 0.25f, 0.6f, 0.8f,
                                                           0.0f, -0.5f, 0.0f, 0.0f,  1.0f, 0.125f};
  for (unsigned i = 0; i < V * 3; ++i) s_src[i] = (float)((int)((i * 7 + (i % 3) * 13) % 64) - 32) * 0.25f;
  float *a = s_src, *b = s_dst;
  for (unsigned r = 0; r < n; ++r) {
    ps_transform(m, a, b, V);
    float* t = a;
    a = b;
    b = t;
  }
  unsigned sum = 0;
  for (unsigned i = 0; i < V * 3; ++i) {
    union {
      float f;
      unsigned u;
    } v;
    v.f = a[i];
    sum = sum * 31 + v.u;
  }
  return sum;
}
