// Every single-precision word through the load conversion, checked against
// an independent reference: the host conversion where it is exact, ldexp for
// denormals, and the host's NaN with its quiet bit put back as it was.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <thread>
#include <vector>

#include "runtime/cpu/access.h"

namespace rt {
namespace {

u64 reference(u32 s) {
  u32 e = (s >> 23) & 0xFF, f = s & 0x7FFFFF;
  f64 d;
  if (e == 0 && f) {
    d = std::ldexp(double(f), -149);
    if (s >> 31) d = -d;
  } else if (e == 255 && f) {
    u64 b = std::bit_cast<u64>(double(std::bit_cast<float>(s | 0x400000)));  // quiet, so no trap
    if (!(s & 0x400000)) b &= ~(u64(1) << 51);
    return b;
  } else {
    d = double(std::bit_cast<float>(s));
  }
  return std::bit_cast<u64>(d);
}

TEST(SingleDoubleSweep, LoadConversionOfAllWords) {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<u64> bad(threads, 0);
  std::vector<u32> firstBad(threads, 0);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (u64 w = t; w <= 0xFFFFFFFFull; w += threads) {
        u32 s = u32(w);
        u64 got = std::bit_cast<u64>(s2d(s));
        if (got != reference(s)) {
          if (!bad[t]) firstBad[t] = s;
          ++bad[t];
        }
        // Every value a load can produce stores back to the same word, also
        // by the conversion for values known to be singles.
        if (d2s(s2d(s)) != s || d2sOfSingle(s2d(s)) != s) {
          if (!bad[t]) firstBad[t] = s;
          ++bad[t];
        }
      }
    });
  }
  for (auto& th : pool) th.join();
  for (unsigned t = 0; t < threads; ++t) EXPECT_EQ(bad[t], 0u) << "first at " << std::hex << firstBad[t];
}

}  // namespace
}  // namespace rt
