// The shared floating-point and paired-single rules on the cases where a
// host expression would differ from the Gekko.
#include "ppc/fp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

using namespace ppc::fp;

TEST(Fp, FusedFormsRoundOnceAndNegateTheResult) {
  // 1 + 2^-30 squared: the fused product keeps the 2^-60 term that a separate
  // multiply rounds away.
  double a = 1.0 + std::ldexp(1.0, -30), b = -(1.0 + std::ldexp(1.0, -29));
  EXPECT_EQ(madd(a, a, b), std::ldexp(1.0, -60));
  EXPECT_EQ(a * a + b, 0.0);
  // fnmadd negates a zero result: -(+0) is -0, -(-0) is +0.
  EXPECT_TRUE(std::signbit(nmadd(1.0, 1.0, -1.0)));
  EXPECT_FALSE(std::signbit(nmsub(-0.0, 1.0, 0.0)));
  EXPECT_TRUE(std::signbit(nmadds(0.0, 1.0, 0.0)));
  // A NaN result is not negated.
  double qn = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(bits(nmadd(qn, 1.0, 1.0)) >> 63, bits(qn) >> 63);
}

// Over singles the product of a fused form is exact, so the translation's
// plain multiply and add gives the fused answer bit for bit: cancellation,
// ties, denormal and huge singles, zeros of both signs, infinities, NaNs.
TEST(Fp, ExactProductFormsEqualTheFusedOnSingles) {
  const double inf = std::numeric_limits<double>::infinity();
  const double qn = single(std::numeric_limits<double>::quiet_NaN());
  const double big = std::numeric_limits<float>::max(), tiny = std::numeric_limits<float>::denorm_min();
  const double e = std::ldexp(1.0, -23);
  std::vector<double> vals = {0.0, -0.0, 1.0, -1.0, 1.0 + e, 1.0 - e / 2, 3.0, 0.1f, -7.25f, big, -big, tiny, -tiny,
                              std::numeric_limits<float>::min(), inf, -inf, qn, -qn, single(1.0 / 3.0)};
  std::mt19937 rng(23);
  std::uniform_int_distribution<u32> word;
  for (int i = 0; i < 64; ++i) {
    float f = std::bit_cast<float>(word(rng));
    if (!std::isnan(f)) vals.push_back(f);
  }
  auto same = [](double x, double y) { return bits(x) == bits(y); };
  for (double a : vals)
    for (double c : vals)
      for (double b : {0.0, -0.0, 1.0, -(1.0 + e), -big, inf, qn, a * c, -(a * c), single(-(a * c))}) {
        EXPECT_TRUE(same(madd<true>(a, c, b), madd(a, c, b))) << a << " " << c << " " << b;
        EXPECT_TRUE(same(msub<true>(a, c, b), msub(a, c, b))) << a << " " << c << " " << b;
        EXPECT_TRUE(same(nmadd<true>(a, c, b), nmadd(a, c, b))) << a << " " << c << " " << b;
        EXPECT_TRUE(same(nmsub<true>(a, c, b), nmsub(a, c, b))) << a << " " << c << " " << b;
        EXPECT_TRUE(same(madds<true>(a, c, b), madds(a, c, b))) << a << " " << c << " " << b;
        EXPECT_TRUE(same(msubs<true>(a, c, b), msubs(a, c, b))) << a << " " << c << " " << b;
        EXPECT_TRUE(same(nmadds<true>(a, c, b), nmadds(a, c, b))) << a << " " << c << " " << b;
        EXPECT_TRUE(same(nmsubs<true>(a, c, b), nmsubs(a, c, b))) << a << " " << c << " " << b;
      }
  // The paired forms, each slot with its own operands.
  Pair pa{1.0 + e, -3.0}, pc{1.0 - e / 2, tiny}, pb{-1.0, 0.5};
  for (auto [x, y] : {std::pair{psMadd<true>(pa, pc, pb), psMadd(pa, pc, pb)},
                      {psMsub<true>(pa, pc, pb), psMsub(pa, pc, pb)},
                      {psNmadd<true>(pa, pc, pb), psNmadd(pa, pc, pb)},
                      {psNmsub<true>(pa, pc, pb), psNmsub(pa, pc, pb)},
                      {psMadds0<true>(pa, pc, pb), psMadds0(pa, pc, pb)},
                      {psMadds1<true>(pa, pc, pb), psMadds1(pa, pc, pb)}}) {
    EXPECT_TRUE(same(x.p0, y.p0));
    EXPECT_TRUE(same(x.p1, y.p1));
  }
}

// With NaN operands the result is the first NaN in the order frA, frB, frC,
// quieted: never whichever operand the host compiler put first (the paired-
// single differential sequences found interpreted and translated fused forms
// returning different NaNs).
TEST(Fp, NanOperandsPropagateInOperandOrder) {
  const double na = fromBits(0x7FF8000000000A0Aull), nb = fromBits(0xFFF80000000B0B00ull),
               nc = fromBits(0x7FF00C0C00000000ull);  // nc signals
  const u64 qc = 0x7FF80C0C00000000ull;
  struct Case {
    double got;
    u64 want;
  } cases[] = {
      {madd(na, nc, nb), bits(na)},
      {madd(1.0, nc, nb), bits(nb)},
      {madd(1.0, nc, 1.0), qc},
      {msub(2.0, nc, nb), bits(nb)},
      {nmsub(na, nc, nb), bits(na)},
      {nmadd(1.0, nc, 2.0), qc},
      {add(na, nb), bits(na)},
      {add(1.0, nb), bits(nb)},
      {sub(nb, na), bits(nb)},
      {mul(nc, na), qc},
      {mul(1.0, na), bits(na)},
      {div(nb, nc), bits(nb)},
      {madds(na, nc, nb), bits(single(na))},
      {psMadd({na, 1.0}, {nc, nc}, {nb, nb}).p1, bits(single(nb))},
      {psMul({1.0, nb}, {na, na}).p1, bits(single(nb))},
      {psSum0({na, 0}, {0, 0}, {0, nb}).p0, bits(single(na))},
  };
  for (const Case& c : cases) EXPECT_EQ(bits(c.got), c.want) << std::hex << bits(c.got);
}

// An invalid operation on numbers gives the PowerPC's default NaN, sign
// clear (the host's own has it set), whichever form computes it.
TEST(Fp, InvalidOperationsGiveTheDefaultNan) {
  const u64 dn = 0x7FF8000000000000ull;
  const double inf = INFINITY;
  for (double got :
       {add(inf, -inf), sub(inf, inf), mul(0.0, inf), div(0.0, 0.0), div(inf, -inf), madd(inf, 0.0, 1.0),
        msub(inf, 1.0, inf), nmadd(0.0, inf, 1.0), nmsub(inf, 1.0, inf), squareRoot(-1.0), squareRoot(-inf),
        frsqrte(-4.0), psAdd({inf, 1.0}, {-inf, 1.0}).p0, psMadd({1.0, 0.0}, {1.0, inf}, {1.0, 1.0}).p1})
    EXPECT_EQ(bits(got), dn) << std::hex << bits(got);
  EXPECT_EQ(bits(single(add(inf, -inf))), dn);
  EXPECT_EQ(bits(squareRoot(-0.0)), bits(-0.0));
}

TEST(Fp, SingleRoundingAndSignOperations) {
  EXPECT_EQ(single(1.0 + std::ldexp(1.0, -30)), 1.0);
  EXPECT_EQ(single(std::ldexp(1.0, -149)), std::ldexp(1.0, -149));  // denormal kept
  // The sign operations touch the sign bit alone, signalling and negative
  // NaNs included; the values go through memory the compiler cannot see
  // into, so the run-time instructions are what is tested.
  for (u64 b : std::initializer_list<u64>{0x7FF0000000000001ull, 0xFFF0000000000001ull, 0x7FF8000000000000ull,
                                          0xFFFC000000000123ull, 0x0000000000000000ull, kSign, 0x7FF0000000000000ull,
                                          0x0000000000000001ull, 0xBFF0000000000000ull}) {
    volatile double in = fromBits(b);
    EXPECT_EQ(bits(negate(in)), b ^ kSign) << std::hex << b;
    EXPECT_EQ(bits(absolute(in)), b & ~kSign) << std::hex << b;
    EXPECT_EQ(bits(negAbsolute(in)), b | kSign) << std::hex << b;
  }
  EXPECT_EQ(sel(-0.0, 1.0, 2.0), 1.0);
  EXPECT_EQ(sel(std::nan(""), 1.0, 2.0), 2.0);
}

TEST(Fp, ComparesConversionsAndStatus) {
  EXPECT_EQ(cmpCode(1.0, std::nan("")), 1);
  EXPECT_EQ(cmpCode(-0.0, 0.0), 2);
  EXPECT_EQ(withFpcc(0xFFFFFFFFu, 1), 0xFFFF1FFFu);
  EXPECT_EQ(bits(intPattern(3)), 0xFFF8000000000003ull);
  EXPECT_EQ(mtfsf(0xFFFFFFFFu, 0xFF, intPattern(4)), 4u);
  EXPECT_EQ(mtfsf(0, 0x01, fromBits(0xFFFFFFFFull)), 0xFu);
  EXPECT_EQ(mtfsb1(0, 29), 4u);
  EXPECT_EQ(mtfsb0(7, 30), 5u);
  EXPECT_EQ(mtfsfi(0, 7, 3), 3u);
  auto m = mcrfs(0x80001000u, 0);
  EXPECT_EQ(m.field, 8);
  EXPECT_EQ(m.fpscr, 0x00001000u);
}

TEST(Fp, PairedSinglesPerSlot) {
  Pair a{1.0, 2.0}, b{3.0, 4.0}, c{5.0, 6.0};
  auto r = psSum0(a, c, b);
  EXPECT_EQ(r.p0, 5.0);  // a0 + b1
  EXPECT_EQ(r.p1, 6.0);  // c1
  r = psSum1(a, c, b);
  EXPECT_EQ(r.p0, 5.0);  // c0
  EXPECT_EQ(r.p1, 5.0);
  r = psMadds1(a, c, b);
  EXPECT_EQ(r.p0, 1.0 * 6.0 + 3.0);
  EXPECT_EQ(r.p1, 2.0 * 6.0 + 4.0);
  r = psMuls0(a, c);
  EXPECT_EQ(r.p1, 10.0);
  r = psMerge10(a, b);
  EXPECT_EQ(r.p0, 2.0);
  EXPECT_EQ(r.p1, 3.0);
  // Merges copy a double that is not a single value unrounded.
  double d = 1.0 + std::ldexp(1.0, -40);
  EXPECT_EQ(psMerge00({d, 0}, b).p0, d);
  EXPECT_EQ(psAdd({d, d}, {0, 0}).p0, 1.0);
}

}  // namespace
