// Paired-single arithmetic over arrays, the shape the SLP vectoriser packs:
// both slots of every result take the single-precision rounding side by
// side. Included by one file per optimisation level; KERNEL names it.
#include "ppc/fp.h"

void KERNEL(const ppc::fp::Pair* a, const ppc::fp::Pair* b, const ppc::fp::Pair* c, ppc::fp::Pair* out, int n) {
  using namespace ppc::fp;
  for (int i = 0; i < n; ++i) {
    out[4 * i] = psMul(a[i], c[i]);
    out[4 * i + 1] = psAdd(a[i], b[i]);
    out[4 * i + 2] = psMadd(a[i], c[i], b[i]);
    out[4 * i + 3] = Pair{single(a[i].p0 * b[i].p0), single(a[i].p1 * b[i].p1)};
  }
}
