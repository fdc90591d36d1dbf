/*
 * Checks the byte layout a state Writer produces and how a Reader behaves on good, mismatched and
 * truncated data. The rule behind most tests is that failure sticks: once ok is false, reads give
 * zero, so a loader can check ok once at the end.
 */
#include "runtime/base/state.h"

#include <gtest/gtest.h>

namespace rt::state {
namespace {

TEST(State, SectionRoundTrip) {
  Writer w;
  w.tag("TEST");
  w.put<u32>(0x11223344);
  w.put<u64>(7);
  w.vec({1, 2, 3});
  // Tag 4, u32 4, u64 8, then the vector as a u64 count and its 3 bytes: 27 in all.
  ASSERT_EQ(w.data.size(), 4u + 4 + 8 + 8 + 3);
  // Tags are the letters in order; values are raw little-endian.
  EXPECT_EQ(memcmp(w.data.data(), "TEST", 4), 0);
  EXPECT_EQ(w.data[4], 0x44);

  Reader r(w.data);
  EXPECT_TRUE(r.tag("TEST"));
  EXPECT_EQ(r.get<u32>(), 0x11223344u);
  EXPECT_EQ(r.get<u64>(), 7u);
  std::vector<u8> v;
  EXPECT_TRUE(r.vec(v));
  EXPECT_EQ(v, (std::vector<u8>{1, 2, 3}));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(State, WrongTagClearsOkAndLaterReadsAreZero) {
  Writer w;
  w.tag("ABCD");
  w.put<u32>(5);
  Reader r(w.data);
  EXPECT_FALSE(r.tag("WXYZ"));
  EXPECT_FALSE(r.ok);
  u32 x = 0xFFFFFFFF;
  r.get(x);
  EXPECT_EQ(x, 0u);
}

TEST(State, ShortReadZeroFillsAndKeepsCursor) {
  const u8 bytes[3] = {9, 9, 9};
  Reader r(bytes, sizeof bytes);
  u32 x = 0xFFFFFFFF;
  r.get(x);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(x, 0u);
  EXPECT_EQ(r.remaining(), 3u);
  u8 b = 1;
  r.get(b);  // enough bytes, but the reader has failed already
  EXPECT_EQ(b, 0);
}

TEST(State, VecWithBadCountLeavesVectorAndNeverAllocates) {
  // Only 3 bytes follow each count: 4 is one too many, 2^40 would be a huge allocation, and the
  // largest u64 would wrap if added to a position.
  for (u64 count : {u64(4), u64(1) << 40, ~u64(0)}) {
    Writer w;
    w.put<u64>(count);
    w.bytes("abc", 3);
    Reader r(w.data);
    std::vector<u8> v = {42};
    EXPECT_FALSE(r.vec(v)) << count;
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(v, std::vector<u8>{42});
  }
  // A count that is itself cut short.
  const u8 half[4] = {1, 0, 0, 0};
  Reader r(half, sizeof half);
  std::vector<u8> v = {7};
  EXPECT_FALSE(r.vec(v));
  EXPECT_EQ(v, std::vector<u8>{7});
}

TEST(State, RebaseMovesTimesButNotZero) {
  Reader r;
  r.tbDelta = -100;
  EXPECT_EQ(r.rebase(0), 0u);
  EXPECT_EQ(r.rebase(1000), 900u);
  r.tbDelta = 50;
  EXPECT_EQ(r.rebase(1000), 1050u);
}

}  // namespace
}  // namespace rt::state
