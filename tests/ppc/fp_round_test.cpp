// The single-precision rounding survives the optimiser: the same paired-
// single arithmetic built at -O2 and at -O3 (which vectorises the two slots
// together) against a rounding through memory.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ppc/fp.h"

using ppc::fp::Pair;

void roundKernelO2(const Pair* a, const Pair* b, const Pair* c, Pair* out, int n);
void roundKernelO3(const Pair* a, const Pair* b, const Pair* c, Pair* out, int n);

namespace {

double viaMemory(double x) {
  volatile float f = float(x);
  return double(f);
}

TEST(FpRounding, BothSlotsRoundAtEveryOptimisationLevel) {
  constexpr int n = 64;
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> d(-4.0, 4.0);
  std::vector<Pair> a(n), b(n), c(n);
  for (int i = 0; i < n; ++i) {
    // Full double mantissas: a result that skipped the rounding keeps bits below float's.
    a[i] = {d(rng), d(rng)}, b[i] = {d(rng), d(rng)}, c[i] = {d(rng), d(rng)};
  }
  std::vector<Pair> want(4 * n);
  for (int i = 0; i < n; ++i) {
    want[4 * i] = {viaMemory(a[i].p0 * c[i].p0), viaMemory(a[i].p1 * c[i].p1)};
    want[4 * i + 1] = {viaMemory(a[i].p0 + b[i].p0), viaMemory(a[i].p1 + b[i].p1)};
    want[4 * i + 2] = {viaMemory(std::fma(a[i].p0, c[i].p0, b[i].p0)), viaMemory(std::fma(a[i].p1, c[i].p1, b[i].p1))};
    want[4 * i + 3] = {viaMemory(a[i].p0 * b[i].p0), viaMemory(a[i].p1 * b[i].p1)};
  }
  for (auto kernel : {roundKernelO2, roundKernelO3}) {
    std::vector<Pair> got(4 * n);
    kernel(a.data(), b.data(), c.data(), got.data(), n);
    for (int i = 0; i < 4 * n; ++i) {
      EXPECT_EQ(ppc::fp::bits(got[i].p0), ppc::fp::bits(want[i].p0))
          << (kernel == roundKernelO2 ? "-O2 " : "-O3 ") << i;
      EXPECT_EQ(ppc::fp::bits(got[i].p1), ppc::fp::bits(want[i].p1))
          << (kernel == roundKernelO2 ? "-O2 " : "-O3 ") << i;
    }
  }
}

}  // namespace
