// Card images and GCI files: formatting, listing and putting saves, on
// cards made here and damaged on purpose. Checksums and serials expected
// below were worked out by hand (and checked with a few lines of Python),
// not with the code under test.
#include "mods/card/card.h"

#include <gtest/gtest.h>

#include "card_support.h"

#include <cstring>
#include <string>
#include <vector>

namespace rt::card {
namespace {

using cardtest::be16;
using cardtest::makeGci;
using cardtest::setBe16;

size_t blockAt(u32 b) { return size_t(b) * kBlockBytes; }
u16 linkOf(const Bytes& card, u32 tableBlock, u32 b) { return be16(card, blockAt(tableBlock) + 2 * b); }

// The pair as the test's own arithmetic has it: for fixtures that damage a
// field and keep the copy valid.
void reseal(Bytes& b, size_t start, size_t len, size_t out) {
  u32 sum = 0, inv = 0;
  for (size_t i = 0; i < len; i += 2) {
    u32 w = be16(b, start + i);
    sum += w;
    inv += w ^ 0xFFFF;
  }
  sum &= 0xFFFF;
  inv &= 0xFFFF;
  setBe16(b, out, sum == 0xFFFF ? 0 : sum);
  setBe16(b, out + 2, inv == 0xFFFF ? 0 : inv);
}
void resealDir(Bytes& card, u32 blk) { reseal(card, blockAt(blk), 0x1FFC, blockAt(blk) + 0x1FFC); }
void resealTable(Bytes& card, u32 blk) { reseal(card, blockAt(blk) + 4, 0x1FFC, blockAt(blk)); }

Bytes newCard(size_t bytes = kNewCardBytes, u64 time = 0) {
  Bytes card(bytes, 0);
  format(card, time);
  return card;
}

std::vector<Bytes> list(const Bytes& card) {
  std::vector<Bytes> files;
  std::string why;
  EXPECT_TRUE(listFiles(card, files, why)) << why;
  return files;
}

void put(Bytes& card, const Bytes& gci) {
  std::string why;
  ASSERT_TRUE(putFile(card, gci, why)) << why;
}

TEST(CardFormat, ANewCardHasItsFieldsAndBothCopiesValid) {
  const Bytes card = newCard();
  EXPECT_TRUE(isFormatted(card));
  EXPECT_TRUE(list(card).empty());
  // Header: size in megabits, device ID 0, format time 0 gives a zero
  // serial; the rest of the block erased.
  EXPECT_EQ(be16(card, 0x22), 4);
  EXPECT_EQ(be16(card, 0x20), 0);
  for (size_t i = 0; i < 0x20; ++i) EXPECT_EQ(card[i], 0) << i;
  EXPECT_EQ(card[0x26], 0xFF);
  EXPECT_EQ(card[0x200], 0xFF);
  EXPECT_EQ(be16(card, 0x1FC), 0xFF19);
  EXPECT_EQ(be16(card, 0x1FE), 0xFFE9);
  struct Copy {
    u32 block;
    u16 counter, sum, inverse;
  };
  // Directories: all 0xFF but the counter.
  for (Copy c : {Copy{1, 0, 0xF003, 0x0000}, Copy{2, 1, 0xF004, 0xFFFE}}) {
    SCOPED_TRACE(c.block);
    EXPECT_EQ(card[blockAt(c.block)], 0xFF);
    EXPECT_EQ(be16(card, blockAt(c.block) + 0x1FFA), c.counter);
    EXPECT_EQ(be16(card, blockAt(c.block) + 0x1FFC), c.sum);
    EXPECT_EQ(be16(card, blockAt(c.block) + 0x1FFE), c.inverse);
  }
  // Tables: counter, 59 free, last allocated 4, every link free.
  for (Copy c : {Copy{3, 0, 0x003F, 0xEFC3}, Copy{4, 1, 0x0040, 0xEFC2}}) {
    SCOPED_TRACE(c.block);
    EXPECT_EQ(be16(card, blockAt(c.block) + 4), c.counter);
    EXPECT_EQ(be16(card, blockAt(c.block) + 6), 59);
    EXPECT_EQ(be16(card, blockAt(c.block) + 8), 4);
    EXPECT_EQ(be16(card, blockAt(c.block)), c.sum);
    EXPECT_EQ(be16(card, blockAt(c.block) + 2), c.inverse);
    for (u32 b = 5; b < 64; ++b) EXPECT_EQ(linkOf(card, c.block, b), 0);
  }
  EXPECT_EQ(card[blockAt(5)], 0xFF);
  EXPECT_EQ(card.back(), 0xFF);
}

TEST(CardFormat, SerialFollowsTheFormatTime) {
  struct Case {
    u64 time;
    u8 serial[12];
  };
  const Case cases[] = {
      {30509265600000000ull, {0x3E, 0x35, 0x5B, 0x60, 0x80, 0x7F, 0xE1, 0x6F, 0x0F, 0x6E, 0x25, 0x33}},
      {0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    const Bytes card = newCard(kNewCardBytes, c.time);
    EXPECT_EQ(Bytes(card.begin(), card.begin() + 12), Bytes(c.serial, c.serial + 12));
    u64 stored = 0;
    for (int i = 0; i < 8; ++i) stored = stored << 8 | card[0x0C + i];
    EXPECT_EQ(stored, c.time);
    EXPECT_TRUE(isFormatted(card));
  }
  // The same time gives the same image; another changes the serial, the
  // time and the header's pair only.
  EXPECT_EQ(newCard(kNewCardBytes, 77), newCard(kNewCardBytes, 77));
  const Bytes a = newCard(kNewCardBytes, 77), b = newCard(kNewCardBytes, 30509265600000000ull);
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) {
      EXPECT_TRUE(i < 0x14 || (i >= 0x1FC && i < 0x200)) << "byte " << i;
    }
}

TEST(CardFormat, OtherSizesAndWhatIsNotFormatted) {
  EXPECT_EQ(be16(newCard(2 * 1024 * 1024), 0x22), 16);
  EXPECT_EQ(be16(newCard(2 * 1024 * 1024), blockAt(3) + 6), 251);
  // Fewer than 5 blocks: left alone, never formatted.
  Bytes small(4 * kBlockBytes, 0xAB);
  format(small, 1);
  EXPECT_EQ(small, Bytes(4 * kBlockBytes, 0xAB));
  EXPECT_FALSE(isFormatted(small));

  struct Case {
    const char* what;
    void (*damage)(Bytes&);
    const char* why;
  };
  const Case cases[] = {
      {"device ID", [](Bytes& c) { c[0x21] = 1; }, "the card is not formatted"},
      {"header checksum", [](Bytes& c) { c[0x1FD] ^= 1; }, "the card is not formatted"},
      {"erased", [](Bytes& c) { std::fill(c.begin(), c.end(), 0xFF); }, "the card is not formatted"},
      {"both directories", [](Bytes& c) { c[blockAt(1) + 5] = c[blockAt(2) + 5] = 0; }, "the card's directory is damaged"},
      {"both tables", [](Bytes& c) { c[blockAt(3) + 20] = c[blockAt(4) + 20] = 1; }, "the card's directory is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes card = newCard();
    c.damage(card);
    std::vector<Bytes> files;
    std::string why;
    EXPECT_FALSE(listFiles(card, files, why));
    EXPECT_EQ(why, c.why);
    const Bytes before = card;
    why.clear();
    EXPECT_FALSE(putFile(card, makeGci("GKVE7Q", "save", 1), why));
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(card, before);
  }
}

TEST(CardGci, SizesAndEntries) {
  struct Case {
    size_t size;
    u32 blocks;
    bool empty;
    const char* why;  // null: valid
  };
  const Case cases[] = {
      {8255, 1, false, "not a GCI file (too small)"},
      {8256, 1, false, nullptr},
      {8256, 2, false, "not a GCI file (its size does not match its block count)"},
      {8256, 0, false, "not a GCI file (its size does not match its block count)"},
      {8256 + 8192 + 5, 2, false, nullptr},  // bytes after the last block are ignored
      {8256, 1, true, "not a GCI file (empty directory entry)"},
      {0, 0, false, "not a GCI file (too small)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::to_string(c.blocks) + " blocks");
    Bytes g = makeGci("GKVE7Q", "save", 1);
    g.resize(c.size, 0);
    if (c.size >= 64) {
      setBe16(g, 0x38, c.blocks);
      if (c.empty) memset(g.data(), 0xFF, 4);
    }
    std::string why = "untouched";
    EXPECT_EQ(validGci(g, why), c.why == nullptr);
    EXPECT_EQ(why, c.why ? c.why : "untouched");
  }
  const Bytes g = makeGci("GKVE7Q", std::string("caldrith\0tail", 13), 3);
  const FileInfo f = info(g.data());
  EXPECT_EQ(f.gameCode, "GKVE");
  EXPECT_EQ(f.makerCode, "7Q");
  EXPECT_EQ(f.fileName, "caldrith");
  EXPECT_EQ(f.modTime, 0x2D000000u);
  EXPECT_EQ(f.blocks, 3);
  // A name that fills the field has no NUL.
  EXPECT_EQ(info(makeGci("GKVE7Q", std::string(40, 'n'), 1).data()).fileName, std::string(32, 'n'));
}

TEST(CardPut, AThreeBlockSaveOnANewCard) {
  Bytes card = newCard();
  const Bytes gci = makeGci("GKVE7Q", "caldrith", 3);
  put(card, gci);
  for (u32 t : {3u, 4u}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(linkOf(card, t, 5), 6);
    EXPECT_EQ(linkOf(card, t, 6), 7);
    EXPECT_EQ(linkOf(card, t, 7), 0xFFFF);
    EXPECT_EQ(linkOf(card, t, 8), 0);
    EXPECT_EQ(be16(card, blockAt(t) + 6), 56);
    EXPECT_EQ(be16(card, blockAt(t) + 8), 7);
    EXPECT_EQ(be16(card, blockAt(t) + 4), 2);
  }
  for (u32 d : {1u, 2u}) {
    SCOPED_TRACE(d);
    EXPECT_EQ(memcmp(card.data() + blockAt(d), gci.data(), 0x36), 0) << "slot 0";
    EXPECT_EQ(be16(card, blockAt(d) + 0x36), 5);
    EXPECT_EQ(be16(card, blockAt(d) + 0x1FFA), 2);
  }
  EXPECT_EQ(card[blockAt(5)], 0x10);
  EXPECT_EQ(card[blockAt(7) + kBlockBytes - 1], 0x12);
  // Listed back: the same bytes, with the first block the card gave it.
  const auto files = list(card);
  ASSERT_EQ(files.size(), 1u);
  Bytes want = gci;
  setBe16(want, 0x36, 5);
  EXPECT_EQ(files[0], want);
}

TEST(CardPut, TheSameSaveAgainIsReplacedAfterTheLastBlock) {
  Bytes card = newCard();
  put(card, makeGci("GKVE7Q", "caldrith", 3, 0x10));
  put(card, makeGci("GKVE7Q", "caldrith", 3, 0x40));
  EXPECT_EQ(be16(card, blockAt(1) + 0x36), 8);
  EXPECT_EQ(linkOf(card, 3, 5), 0);
  EXPECT_EQ(linkOf(card, 3, 8), 9);
  EXPECT_EQ(linkOf(card, 3, 10), 0xFFFF);
  EXPECT_EQ(be16(card, blockAt(3) + 6), 56);
  EXPECT_EQ(be16(card, blockAt(3) + 8), 10);
  const auto files = list(card);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0][64], 0x40);
  // Another game's save, and one whose name differs only after the NUL,
  // are other files.
  put(card, makeGci("GXXE01", "caldrith", 1));
  put(card, makeGci("GKVE7Q", std::string("caldrith\0x", 10), 1));
  EXPECT_EQ(list(card).size(), 3u);
  EXPECT_EQ(be16(card, blockAt(3) + 6), 54);
}

TEST(CardPut, ADamagedFirstDirectoryCopyIsReadFromTheSecond) {
  Bytes card = newCard();
  put(card, makeGci("GKVE7Q", "one", 2));
  card[blockAt(1) + 0x100] ^= 0x55;  // block 1 no longer matches its pair
  ASSERT_EQ(list(card).size(), 1u);
  put(card, makeGci("GKVE7Q", "two", 1));
  EXPECT_EQ(Bytes(card.begin() + blockAt(1), card.begin() + blockAt(2)),
            Bytes(card.begin() + blockAt(2), card.begin() + blockAt(3)));
  EXPECT_EQ(list(card).size(), 2u);
  // Both directory copies valid again: block 1 alone damaged still lists both.
  card[blockAt(2) + 0x100] ^= 0x55;
  EXPECT_EQ(list(card).size(), 2u);
}

TEST(CardPut, TheNewerCopyByItsCounterWrapsAround) {
  // Copy 1 says file "one", copy 2 (counter one ahead, across the wrap)
  // says "two": the second is current.
  struct Case {
    u16 first, second;
    const char* listed;
  };
  const Case cases[] = {{0xFFFF, 0x0000, "two"}, {0x0003, 0x0002, "one"}, {0x0007, 0x0007, "one"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second));
    Bytes a = newCard(), b = newCard();
    put(a, makeGci("GKVE7Q", "one", 1));
    put(b, makeGci("GKVE7Q", "two", 1));
    std::copy(b.begin() + blockAt(2), b.begin() + blockAt(3), a.begin() + blockAt(2));
    setBe16(a, blockAt(1) + 0x1FFA, c.first);
    setBe16(a, blockAt(2) + 0x1FFA, c.second);
    resealDir(a, 1);
    resealDir(a, 2);
    const auto files = list(a);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(info(files[0].data()).fileName, c.listed);
  }
}

TEST(CardPut, AnInconsistentTableFailsAndChangesNothing) {
  // The table says 59 blocks are free, but all but two are linked.
  for (bool freeLast : {false, true}) {
    SCOPED_TRACE(freeLast);
    Bytes card = newCard();
    for (u32 t : {3u, 4u}) {
      for (u32 b = 5; b < 64; ++b) setBe16(card, blockAt(t) + 2 * b, 0xFFFF);
      setBe16(card, blockAt(t) + 2 * 9, 0);
      setBe16(card, blockAt(t) + 2 * (freeLast ? 63 : 30), 0);
      resealTable(card, t);
    }
    const Bytes before = card;
    std::string why;
    // Three blocks wanted: the search must not take a free block twice.
    EXPECT_FALSE(putFile(card, makeGci("GKVE7Q", "save", 3), why));
    EXPECT_EQ(why, "the memory card's allocation table is inconsistent");
    EXPECT_EQ(card, before);
    // Two fit.
    put(card, makeGci("GKVE7Q", "save", 2));
    EXPECT_EQ(list(card).size(), 1u);
  }
}

TEST(CardPut, FullCards) {
  Bytes card = newCard();
  std::string why;
  Bytes before = card;
  EXPECT_FALSE(putFile(card, makeGci("GKVE7Q", "big", 60), why));
  EXPECT_EQ(why, "not enough free blocks on the memory card (60 needed, 59 free)");
  EXPECT_EQ(card, before);
  put(card, makeGci("GKVE7Q", "big", 59));
  EXPECT_EQ(be16(card, blockAt(3) + 6), 0);
  // Replacing a file counts its blocks as free.
  put(card, makeGci("GKVE7Q", "big", 59, 0x30));
  EXPECT_EQ(list(card).size(), 1u);

  // 127 files fill the directory of a 2 MiB card.
  Bytes wide = newCard(2 * 1024 * 1024);
  for (int i = 0; i < 127; ++i) put(wide, makeGci("GKVE7Q", "f" + std::to_string(i), 1));
  before = wide;
  EXPECT_FALSE(putFile(wide, makeGci("GKVE7Q", "one more", 1), why));
  EXPECT_EQ(why, "the memory card has no free directory entry");
  EXPECT_EQ(wide, before);
  EXPECT_EQ(list(wide).size(), 127u);
  put(wide, makeGci("GKVE7Q", "f5", 1));  // a replacement still fits
}

TEST(CardList, AChainThatEndsEarlyOrLoopsLeavesThatFileOut) {
  struct Case {
    const char* what;
    u32 link;  // the new link of the first file's first block
  };
  const Case cases[] = {{"ends", 0xFFFF}, {"points below the data", 3}, {"past the card", 64}, {"loops", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes card = newCard();
    put(card, makeGci("GKVE7Q", "broken", 2));
    put(card, makeGci("GKVE7Q", "whole", 1));
    for (u32 t : {3u, 4u}) {
      setBe16(card, blockAt(t) + 2 * 5, c.link);
      resealTable(card, t);
    }
    const auto files = list(card);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(info(files[0].data()).fileName, "whole");
  }
  // An entry that claims more blocks than the card has is left out too.
  Bytes card = newCard();
  put(card, makeGci("GKVE7Q", "x", 1));
  for (u32 d : {1u, 2u}) {
    setBe16(card, blockAt(d) + 0x38, 0xFFFF);
    resealDir(card, d);
  }
  EXPECT_TRUE(list(card).empty());
}

}  // namespace
}  // namespace rt::card
