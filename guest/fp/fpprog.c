/* Compiled floating-point code: loops, fused multiply-adds where GCC
 * fuses, single precision, conversions and compares. */
typedef unsigned int u32;

#define NOINLINE __attribute__((noinline))

/* Horner's form makes each step a multiply then an add, which can fuse; n = 32 doubles fill the
   256-byte buffer exactly. */
NOINLINE void c_poly(double* out, u32 n) {
  double x = -2.0;
  for (u32 i = 0; i < n; ++i) {
    out[i] = ((0.5 * x - 1.25) * x + 3.0) * x - 0.1;
    x += 0.37;
  }
}

NOINLINE void c_single(float* out, u32 n) {
  float acc = 0.3f;
  for (u32 i = 0; i < n; ++i) {
    acc = acc * 1.0009765f + (float)i / 7.0f;
    out[i] = acc - (float)(i * i) * 0.001f;
  }
}

NOINLINE void c_convert(int* out, u32 n) {
  for (u32 i = 0; i < n; ++i) {
    /* The product wraps modulo 2^32 and is read as signed, so d stays within about 44,900 of zero
       and fits an int. */
    double d = ((double)(int)(i * 2654435761u) / 65536.0) * 1.37;
    out[i] = (int)d + (int)((float)i * 0.75f);
  }
}

NOINLINE void c_compare(double* out, u32 n) {
  double lo = 1e9, hi = -1e9, v = 0.7;
  u32 above = 0;
  for (u32 i = 0; i < n; ++i) {
    /* Keeps the fraction: 0.7 * 3.3 = 2.31 leaves 0.31. */
    v = v * 3.3 - (double)(int)(v * 3.3);
    if (v < lo) lo = v;
    if (v > hi) hi = v;
    if (v >= 0.5) ++above;
    out[i] = v;
  }
  /* The summary needs room for n + 3 doubles. */
  out[n] = lo;
  out[n + 1] = hi;
  out[n + 2] = (double)above;
}
