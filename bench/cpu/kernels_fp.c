/* Floating-point kernels: a 32x32 matrix multiply and a particle step. */
#include "kernels.h"

#define M 32
static float s_a[M][M], s_b[M][M], s_c[M][M];

unsigned k_matmul(unsigned n) {
  /* Both inputs are filled anew on each call because the passes below alter s_a; otherwise a
     second call would start from different data. */
  for (unsigned i = 0; i < M; ++i)
    for (unsigned j = 0; j < M; ++j) {
      s_a[i][j] = (float)(i + j) * 0.01f;
      s_b[i][j] = (float)(i * 3 + j) * 0.02f - 1.0f;
    }
  for (unsigned r = 0; r < n; ++r) {
    for (unsigned i = 0; i < M; ++i)
      for (unsigned j = 0; j < M; ++j) {
        float s = 0;
        for (unsigned k = 0; k < M; ++k) s += s_a[i][k] * s_b[k][j];
        s_c[i][j] = s;
      }
    /* Feeding a product back into the diagonal makes each pass depend on the one before, so the
       repeats cannot be folded into one. At r = 5, s_a[5][5] grows by s_c[3][15] * 1e-6. */
    s_a[r % M][r % M] += s_c[(r * 7) % M][(r * 3) % M] * 1e-6f;
  }
  float t = 0;
  for (unsigned i = 0; i < M; ++i) t += s_c[i][i];
  return (unsigned)(int)(t * 1000.0f);
}

#define P 1024
static float s_px[P], s_py[P], s_vx[P], s_vy[P];

/* Particles under gravity bouncing in a box, n steps. */
unsigned k_physics(unsigned n) {
  for (unsigned i = 0; i < P; ++i) {
    s_px[i] = (float)(i % 32);
    s_py[i] = (float)(i / 32);
    /* The cast to int comes before the subtraction, as an unsigned 0 - 3 would wrap; speeds run
       from -1.5 to 1.5. */
    s_vx[i] = (float)((int)(i % 7) - 3) * 0.5f;
    s_vy[i] = 0;
  }
  const float dt = 1.0f / 60.0f;
  for (unsigned s = 0; s < n; ++s)
    for (unsigned i = 0; i < P; ++i) {
      s_vy[i] -= 9.81f * dt;
      s_vx[i] *= 0.999f;
      s_px[i] += s_vx[i] * dt;
      s_py[i] += s_vy[i] * dt;
      if (s_py[i] < 0) {
        s_py[i] = -s_py[i];
        s_vy[i] = -s_vy[i] * 0.8f;
      }
      if (s_px[i] < 0 || s_px[i] > 32.0f) s_vx[i] = -s_vx[i];
    }
  float e = 0;
  for (unsigned i = 0; i < P; ++i) e += s_vx[i] * s_vx[i] + s_vy[i] * s_vy[i] + s_py[i];
  return (unsigned)(int)(e * 100.0f);
}
