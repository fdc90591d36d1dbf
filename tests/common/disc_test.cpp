// The readers against small images made here: plain, and WIA/RVZ containers
// written field by field, including damaged ones.
#include "common/disc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "common/junk.h"
#include "container.h"

using qvtest::Container;

namespace {

// mt19937 yields the same sequence everywhere for a given seed, so each image can be made again
// exactly, and the bytes vary enough that a block read from a wrong offset does not compare equal.
std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(seed);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

std::string save(const std::vector<uint8_t>& bytes, const char* name = "image") {
  std::string path = qvtest::tempDir() + "/" + name;
  qvtest::writeFile(path, bytes);
  return path;
}

std::unique_ptr<disc::Image> openBytes(const std::vector<uint8_t>& bytes, std::string& error) {
  return disc::open(save(bytes), error);
}

// Needed to look at the cache. A plain image would make the cast throw std::bad_cast.
disc::Rvz& asRvz(disc::Image& image) { return dynamic_cast<disc::Rvz&>(image); }

}  // namespace

TEST(DiscOpen, DescriptorOpensAndStaysTheCallers) {
  std::string path = save(pattern(5000, 1));
  int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string error = "untouched";
  {
    // The image lives only in this block, so the checks after it see the descriptor once the
    // reader is gone.
    auto image = disc::open("fd:" + std::to_string(fd), error);
    ASSERT_TRUE(image);
    EXPECT_EQ(error, "untouched");
    EXPECT_STREQ(image->kind(), "ISO");
    EXPECT_EQ(image->size(), 5000u);
  }
  EXPECT_NE(fcntl(fd, F_GETFD), -1) << "the caller's descriptor was closed";
  char c;
  EXPECT_EQ(pread(fd, &c, 1, 0), 1);
  close(fd);
}

TEST(DiscOpen, MissingFileAndBadDescriptor) {
  std::string error;
  EXPECT_FALSE(disc::open("/nonexistent/disc.iso", error));
  EXPECT_EQ(error, "cannot open /nonexistent/disc.iso");
  EXPECT_FALSE(disc::open("fd:987654", error));
  EXPECT_EQ(error, "cannot open fd:987654");
  // A directory opens for reading, but is no image.
  std::string dir = qvtest::tempDir();
  EXPECT_FALSE(disc::open(dir, error));
  EXPECT_EQ(error, "cannot open " + dir + ": it is a directory");
}

TEST(DiscOpen, TinyFileIsPlainImage) {
  std::string error;
  // The container mark has a fourth byte, 1, so these three letters alone do not make an RVZ file
  // and it opens as plain data.
  auto image = openBytes({'R', 'V', 'Z'}, error);
  ASSERT_TRUE(image);
  EXPECT_STREQ(image->kind(), "ISO");
  EXPECT_EQ(image->size(), 3u);
}

TEST(Iso, ReadEndingAtTheEndSucceedsOneFurtherFails) {
  auto bytes = pattern(10000, 2);
  std::string error;
  auto image = openBytes(bytes, error);
  ASSERT_TRUE(image);
  std::vector<uint8_t> got(100, 0xEE);
  ASSERT_TRUE(image->read(9900, got.data(), 100));
  EXPECT_EQ(0, memcmp(got.data(), &bytes[9900], 100));
  // Filled with 0xEE to show that a refused read writes nothing, not even the 100 bytes that do
  // exist.
  std::vector<uint8_t> untouched(101, 0xEE);
  EXPECT_FALSE(image->read(9900, untouched.data(), 101));
  EXPECT_EQ(untouched, std::vector<uint8_t>(101, 0xEE));
  // Offset plus length wraps round to 89 in 64 bits, so a bounds check that simply adds the two
  // would let this through.
  EXPECT_FALSE(image->read(UINT64_MAX - 10, untouched.data(), 100));
  EXPECT_TRUE(image->read(10000, untouched.data(), 0));
}

// Open failures: each gives its message and no image.
TEST(RvzOpen, DamagedHeadersGiveTheirErrors) {
  auto good = qvtest::containerOf(pattern(0x20000, 3), true, 5, 0x8000);
  // shape changes the description before it is written, so the layout still follows from it; patch
  // changes bytes of the finished file, for values that writeContainer would not produce. Either
  // may be null.
  struct Case {
    const char* name;
    std::function<void(Container&)> shape;
    std::function<void(std::vector<uint8_t>&)> patch;
    const char* error;
  };
  auto setBe32 = [](std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (24 - 8 * i));
  };
  // good has 0x20000 / 0x8000 = 4 groups, so a count of 5 asks for just one row too many. The
  // patched offsets are file positions: the disc struct starts at 72, 72 + 200 is the upper half
  // of the group table's offset and 36 the upper half of the disc size.
  std::vector<Case> cases = {
      {"record of 212 bytes", [](Container& c) { c.structSize = 212; }, nullptr, "bad disc struct"},
      {"record past the end", nullptr, [&](auto& f) { setBe32(f, 12, 0x7FFFFFF0); }, "bad disc struct"},
      {"Wii disc", [](Container& c) { c.discType = 2; }, nullptr, "only GameCube discs are supported"},
      {"partitions", [](Container& c) { c.partitions = 1; }, nullptr, "only GameCube discs are supported"},
      {"LZMA", [](Container& c) { c.compression = 3; }, nullptr, "unsupported compression (zstd or none only)"},
      {"chunk 0", [](Container& c) { c.chunkSize = 0; }, nullptr, "bad chunk size"},
      {"chunk not whole blocks", [](Container& c) { c.chunkSize = 1000; }, nullptr, "bad chunk size"},
      {"chunk 2 GiB", [](Container& c) { c.chunkSize = 0x80000000; }, nullptr, "bad chunk size"},
      {"absurd group count", [](Container& c) { c.groupCountOverride = 0xFFFFFFFF; }, nullptr,
       "cannot read the tables"},
      {"absurd raw count", [](Container& c) { c.rawCountOverride = 0x10000000; }, nullptr, "cannot read the tables"},
      {"count above the table", [](Container& c) { c.groupCountOverride = 5; }, nullptr, "cannot read the tables"},
      {"table stored size huge", nullptr, [&](auto& f) { setBe32(f, 72 + 208, 0xFFFFFFF0); }, "cannot read the tables"},
      {"table past the end", nullptr, [&](auto& f) { setBe32(f, 72 + 200, 0x7FFFFFFF); }, "cannot read the tables"},
      {"disc size absurd", nullptr, [&](auto& f) { setBe32(f, 36, 0xFFFFFFFF); }, "bad disc size"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Container c = good;
    if (k.shape) k.shape(c);
    auto file = qvtest::writeContainer(c);
    if (k.patch) k.patch(file);
    std::string error;
    EXPECT_FALSE(openBytes(file, error));
    EXPECT_EQ(error, k.error);
  }
}

TEST(RvzOpen, TruncatedFilesNeverOpenOrCrash) {
  auto file = qvtest::writeContainer(qvtest::containerOf(pattern(0x20000, 4), true, 5, 0x8000));
  std::string error;
  // The file header takes 72 bytes, so 71 is the longest file that is still too short for it.
  for (size_t n : {4, 50, 71}) {
    EXPECT_FALSE(openBytes(std::vector<uint8_t>(file.begin(), file.begin() + n), error));
    EXPECT_EQ(error, "short file");
  }
  // The header is whole but the 220-byte disc struct after it is not: it ends at 72 + 220 = 292,
  // so 291 is one byte short.
  for (size_t n : {72, 100, 291}) {
    EXPECT_FALSE(openBytes(std::vector<uint8_t>(file.begin(), file.begin() + n), error));
    EXPECT_EQ(error, "bad disc struct");
  }
  // Every other cut either opens (tables intact) or reports the tables.
  for (size_t n = 292; n < file.size(); n += 97) {
    auto image = openBytes(std::vector<uint8_t>(file.begin(), file.begin() + n), error);
    if (!image) {
      EXPECT_EQ(error, "cannot read the tables");
    }
  }
}

// Plain, zstd, WIA: the same disc bytes through each container shape.
TEST(Rvz, ContainersReadBackTheDisc) {
  // The odd 1234 bytes leave a fifth group that is shorter than the chunk size of 0x10000.
  auto bytes = pattern(0x40000 + 1234, 5);
  for (bool rvz : {true, false}) {
    for (uint32_t compression : {0u, 5u}) {
      SCOPED_TRACE(std::string(rvz ? "RVZ" : "WIA") + (compression ? " zstd" : " none"));
      std::string error;
      auto image = openBytes(qvtest::writeContainer(qvtest::containerOf(bytes, rvz, compression, 0x10000)), error);
      ASSERT_TRUE(image) << error;
      EXPECT_STREQ(image->kind(), rvz ? "RVZ" : "WIA");
      EXPECT_EQ(image->size(), bytes.size());
      std::vector<uint8_t> got(bytes.size());
      ASSERT_TRUE(image->read(0, got.data(), uint32_t(got.size())));
      EXPECT_EQ(got, bytes);
      // A read across a group boundary, away from the start.
      std::vector<uint8_t> part(0x300);
      // Takes 0x100 bytes from group 0 and 0x200 from group 1, which begins at 0x10000.
      ASSERT_TRUE(image->read(0xFF00, part.data(), 0x300));
      EXPECT_EQ(0, memcmp(part.data(), &bytes[0xFF00], 0x300));
    }
  }
}

TEST(Rvz, HeaderBytesComeFromTheDiscRecord) {
  auto bytes = pattern(0x10000, 6);
  Container c = qvtest::containerOf(bytes, true, 0, 0x8000);
  // Make the record's copy differ from the group's, to see which one is used.
  for (auto& b : c.discHeader) b ^= 0x5A;
  std::string error;
  auto image = openBytes(qvtest::writeContainer(c), error);
  ASSERT_TRUE(image) << error;
  std::vector<uint8_t> got(0x440);
  ASSERT_TRUE(image->read(0, got.data(), 0x440));
  // The raw region starts at 0x80, so these bytes come from the record; group 0 holds other values
  // at the same place and is the source only from byte 128 on.
  EXPECT_EQ(0, memcmp(got.data(), c.discHeader.data(), 128));
  EXPECT_EQ(0, memcmp(&got[128], &bytes[128], 0x440 - 128));
}

TEST(Rvz, PastTheLastRegionReadsZeros) {
  auto bytes = pattern(0x10000, 7);
  Container c = qvtest::containerOf(bytes, true, 5, 0x8000);
  // The disc now claims 0x30000 bytes while its only region still ends at 0x10000; what lies
  // between belongs to no group.
  c.isoSize = 0x30000;
  std::string error;
  auto image = openBytes(qvtest::writeContainer(c), error);
  ASSERT_TRUE(image) << error;
  std::vector<uint8_t> got(0x200, 0xEE);
  // Half of this read is inside the region and half beyond it. The 0xEE filling shows that the
  // zeros are written, not left over.
  ASSERT_TRUE(image->read(0xFF00, got.data(), 0x200));
  EXPECT_EQ(0, memcmp(got.data(), &bytes[0xFF00], 0x100));
  EXPECT_EQ(std::vector<uint8_t>(got.begin() + 0x100, got.end()), std::vector<uint8_t>(0x100, 0));
  std::vector<uint8_t> far(0x1000, 0xEE);
  ASSERT_TRUE(image->read(0x20000, far.data(), 0x1000));
  EXPECT_EQ(far, std::vector<uint8_t>(0x1000, 0));
}

TEST(Rvz, FortyNinthGroupEvictsTheFirstDecoded) {
  auto bytes = pattern(0x8000 * 50, 8);
  std::string error;
  auto image = openBytes(qvtest::writeContainer(qvtest::containerOf(bytes, true, 5, 0x8000)), error);
  ASSERT_TRUE(image) << error;
  disc::Rvz& rvz = asRvz(*image);
  uint8_t b;
  // Each read brings one group into the cache, which fills it to its limit of 48. Offset 0x100
  // avoids the first 128 bytes, which come from the disc record instead of a group.
  for (uint32_t g = 0; g < 48; ++g) ASSERT_TRUE(image->read(uint64_t(g) * 0x8000 + 0x100, &b, 1));
  EXPECT_EQ(rvz.cache.size(), 48u);
  ASSERT_TRUE(image->read(0x100, &b, 1));  // a hit on the first: order unchanged
  EXPECT_EQ(rvz.cacheOrder.front(), 0u);
  // Group 48 pushes out group 0 although that was read most recently: the oldest decoded goes
  // first, not the least recently used.
  ASSERT_TRUE(image->read(48 * 0x8000 + 0x100, &b, 1));
  EXPECT_EQ(rvz.cache.size(), 48u);
  EXPECT_EQ(rvz.cache.count(0), 0u);
  EXPECT_EQ(rvz.cache.count(1), 1u);
  EXPECT_EQ(rvz.cacheOrder.front(), 1u);
  EXPECT_EQ(rvz.cacheOrder.back(), 48u);
  // The evicted group decodes again, correctly.
  std::vector<uint8_t> got(0x8000);
  ASSERT_TRUE(image->read(0, got.data(), 0x8000));
  EXPECT_EQ(0, memcmp(&got[128], &bytes[128], 0x8000 - 128));
}

namespace {

// One packed group of a chunk-sized region starting at disc offset 0x8000.
Container packedContainer(const std::vector<uint8_t>& packed, uint32_t chunk, bool compress) {
  Container c;
  c.compression = compress ? 5 : 0;
  c.chunkSize = chunk;
  c.isoSize = 0x8000 + chunk;
  // Group 0 starts at disc offset 0x8000, so a read there begins with the first packed record.
  c.raw.push_back({0x8000, chunk, 0, 1});
  qvtest::GroupSpec g;
  g.stored = compress ? qvtest::zstd(packed) : packed;
  g.compressedFlag = compress;
  // The length of the record stream before zstd; the stored size is the one after it. Without
  // compression the two are equal.
  g.packedSize = uint32_t(packed.size());
  c.groups.push_back(g);
  return c;
}

// Makes the expected junk with the functions of common/junk.h, so the tests using it check where
// junk lands and how long it runs, not its values. Only the position within a block matters:
// offset 0x8000 + 1000 skips 1000 bytes, 0x10000 skips none.
std::vector<uint8_t> junkBytes(const uint8_t seed[68], uint64_t discOffset, size_t n) {
  disc::Junk j;
  disc::junkSeed(j, seed);
  disc::junkSkip(j, discOffset % disc::kJunkBlock);
  std::vector<uint8_t> v(n);
  disc::junkOut(j, v.data(), n);
  return v;
}

}  // namespace

TEST(Rvz, PackedRecordsMixDataAndJunk) {
  auto data = pattern(1000, 9);
  auto seed = pattern(68, 10);
  auto seed2 = pattern(68, 11);
  std::vector<uint8_t> packed;
  // The three records add up to 1000 + (0x8000 - 1000) + 0x8000 = 0x10000 bytes, the whole chunk.
  qvtest::packData(packed, data);
  qvtest::packJunk(packed, seed.data(), 0x8000 - 1000);  // to the block's end
  qvtest::packJunk(packed, seed2.data(), 0x8000);        // a whole second block
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "zstd" : "none");
    std::string error;
    auto image = openBytes(qvtest::writeContainer(packedContainer(packed, 0x10000, compress)), error);
    ASSERT_TRUE(image) << error;
    std::vector<uint8_t> got(0x10000);
    ASSERT_TRUE(image->read(0x8000, got.data(), 0x10000));
    EXPECT_EQ(0, memcmp(got.data(), data.data(), 1000));
    // Junk continues from its position within the 32 KiB block.
    auto junk1 = junkBytes(seed.data(), 0x8000 + 1000, 0x8000 - 1000);
    EXPECT_EQ(0, memcmp(&got[1000], junk1.data(), junk1.size()));
    auto junk2 = junkBytes(seed2.data(), 0x10000, 0x8000);
    EXPECT_EQ(0, memcmp(&got[0x8000], junk2.data(), junk2.size()));
  }
}

TEST(Rvz, TruncatedSeedEndsUnpacking) {
  auto data = pattern(100, 12);
  auto seed = pattern(68, 13);
  std::vector<uint8_t> packed;
  qvtest::packData(packed, data);
  qvtest::packJunk(packed, seed.data(), 500, 30);  // seed cut off by the stream's end
  std::string error;
  auto image = openBytes(qvtest::writeContainer(packedContainer(packed, 0x8000, false)), error);
  ASSERT_TRUE(image) << error;
  std::vector<uint8_t> got(0x8000, 0xEE);
  // The read still succeeds: the record promises 500 bytes but has only 30 of its 68 seed bytes,
  // so unpacking stops there and the rest of the chunk reads as zeros.
  ASSERT_TRUE(image->read(0x8000, got.data(), 0x8000));
  EXPECT_EQ(0, memcmp(got.data(), data.data(), 100));
  EXPECT_EQ(std::vector<uint8_t>(got.begin() + 100, got.end()), std::vector<uint8_t>(0x8000 - 100, 0));
}

TEST(Rvz, RecordsLongerThanTheChunkAreCut) {
  auto seed = pattern(68, 14);
  std::vector<uint8_t> packed;
  qvtest::packJunk(packed, seed.data(), 0x7FFFFFFF);  // would be 2 GiB
  std::string error;
  auto image = openBytes(qvtest::writeContainer(packedContainer(packed, 0x8000, false)), error);
  ASSERT_TRUE(image) << error;
  std::vector<uint8_t> got(0x8000);
  ASSERT_TRUE(image->read(0x8000, got.data(), 0x8000));
  // Offset 0 serves for 0x8000 here, since both are the start of a junk block.
  EXPECT_EQ(got, junkBytes(seed.data(), 0, 0x8000));
}

TEST(Rvz, DamagedGroupFailsOnlyItsReads) {
  auto bytes = pattern(0x20000, 15);
  Container c = qvtest::containerOf(bytes, true, 5, 0x8000);
  // The compressed flag stays set, so these bytes are still taken for zstd data and cannot be
  // decoded.
  c.groups[2].stored = pattern(300, 16);    // not a zstd frame
  c.groups[3].offsetOverride = 0x3FFFFFFF;  // beyond the file
  c.groups[1].packedSize = 0xFFFFFFF0;      // would size a 4 GiB buffer
  std::string error;
  auto image = openBytes(qvtest::writeContainer(c), error);
  ASSERT_TRUE(image) << error;
  std::vector<uint8_t> got(0x100);
  EXPECT_TRUE(image->read(0x100, got.data(), 0x100));
  // With chunks of 0x8000 these three offsets fall in groups 1, 2 and 3, each damaged in its own
  // way.
  EXPECT_FALSE(image->read(0x8000, got.data(), 0x100));
  EXPECT_FALSE(image->read(0x10000, got.data(), 0x100));
  EXPECT_FALSE(image->read(0x18000, got.data(), 0x100));
  EXPECT_TRUE(image->read(0x100, got.data(), 0x100));
}

// An entry reaches only its own groups: a region that claims one group but
// spans two must not hand out the next region's first group.
TEST(Rvz, EntryCannotReachAnotherEntrysGroups) {
  auto bytes = pattern(0x20000, 17);
  Container c = qvtest::containerOf(bytes, true, 0, 0x8000);
  // The first region spans two chunks but claims only group 0, the second owns groups 2 and 3, and
  // group 1 belongs to neither.
  c.raw = {{0x80, 0x10000 - 0x80, 0, 1}, {0x10000, 0x10000, 2, 2}};
  std::string error;
  auto image = openBytes(qvtest::writeContainer(c), error);
  ASSERT_TRUE(image) << error;
  std::vector<uint8_t> got(0x100);
  EXPECT_TRUE(image->read(0x7000, got.data(), 0x100));
  EXPECT_FALSE(image->read(0x9000, got.data(), 0x100));
  // This is 0x8000 into the second region, its second chunk, so group 2 + 1 = 3 is read, the one
  // cut from 0x18000.
  ASSERT_TRUE(image->read(0x18000, got.data(), 0x100));
  EXPECT_EQ(0, memcmp(got.data(), &bytes[0x18000], 0x100));
  // A region pointing past the group table fails its reads too.
  c.raw = {{0x80, 0x20000 - 0x80, 0xFFFFFFFF, 4}};
  image = openBytes(qvtest::writeContainer(c), error);
  ASSERT_TRUE(image) << error;
  // Offset 0x9000 is in the region's second chunk, and 0xFFFFFFFF + 1 wraps to 0 in 32 bits: an
  // index added that way would land on group 0, which exists.
  EXPECT_FALSE(image->read(0x9000, got.data(), 0x100));
}
