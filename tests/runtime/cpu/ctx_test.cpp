/*
 * Checks how Ctx converts between the packed CR and XER words and the separate fields it keeps for
 * them. Each CR field is a byte holding four bits, with field 0 in the word's top nibble.
 */
#include "runtime/cpu/ctx.h"

#include <gtest/gtest.h>

namespace rt {
namespace {

TEST(Ctx, GetcrPacksFieldsHighToLow) {
  Ctx c{};
  const u8 fields[8] = {8, 4, 2, 1, 0, 0, 0, 0xA};
  for (int i = 0; i < 8; ++i) c.cr[i] = fields[i];
  EXPECT_EQ(c.getcr(), 0x8421000Au);
}

TEST(Ctx, MtcrfTouchesOnlyMaskedFields) {
  Ctx c{};
  for (int i = 0; i < 8; ++i) c.cr[i] = u8(i + 1);
  // The mask's top bit selects field 0 and its lowest bit field 7, each taking the nibble at its
  // own place in the word.
  c.mtcrf(0x80, 0xF0000000);
  EXPECT_EQ(c.cr[0], 0xF);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(c.cr[i], i + 1) << "field " << i;

  c.mtcrf(0x01, 0x0000000C);
  EXPECT_EQ(c.cr[7], 0xC);
  EXPECT_EQ(c.cr[6], 7);
}

TEST(Ctx, MtcrfAllFieldsRoundTrips) {
  Ctx c{};
  for (u32 v : {0u, 0xFFFFFFFFu, 0x8421000Au, 0x12345678u, 0xDEADBEEFu}) {
    c.mtcrf(0xFF, v);
    EXPECT_EQ(c.getcr(), v);
    for (u8 f : c.cr) EXPECT_EQ(f & 0xF0, 0);
  }
}

TEST(Ctx, XerSplitsAndJoins) {
  struct Case {
    u32 in, so, ov, ca, count, out;
  };
  // Only the top three bits and the low seven survive, so 0x1FFFFF80 reads back as 0.
  const Case cases[] = {
      {0xE000007F, 1, 1, 1, 0x7F, 0xE000007F}, {0x1FFFFF80, 0, 0, 0, 0, 0},
      {0x80000000, 1, 0, 0, 0, 0x80000000},    {0x20000005, 0, 0, 1, 5, 0x20000005},
      {0xFFFFFFFF, 1, 1, 1, 0x7F, 0xE000007F},
  };
  for (const Case& k : cases) {
    Ctx c{};
    c.setxer(k.in);
    EXPECT_EQ(c.so, k.so) << std::hex << k.in;
    EXPECT_EQ(c.ov, k.ov) << std::hex << k.in;
    EXPECT_EQ(c.ca, k.ca) << std::hex << k.in;
    EXPECT_EQ(c.xerCount, k.count) << std::hex << k.in;
    EXPECT_EQ(c.getxer(), k.out) << std::hex << k.in;
  }
}

}  // namespace
}  // namespace rt
