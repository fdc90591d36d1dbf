// Real WIA and RVZ files: discs from our builder converted by dolphin-tool
// read back byte for byte, junk-filled space included (which Dolphin stores
// as seeds, so this also checks our junk generator against its).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "common/disc.h"
#include "container.h"
#include "discbuild.h"

namespace {

struct Conversion {
  const char* name;
  const char* format;       // rvz or wia
  const char* compression;  // zstd or none
  uint32_t blockSize;
  uint32_t align;  // file alignment on the source disc
};

// Names the case in test listings (not its bytes).
void PrintTo(const Conversion& c, std::ostream* os) { *os << c.name; }

std::string randomText(size_t n, uint32_t seed) {
  static const char* words[] = {"the ", "disc ", "reads ", "junk ", "group ", "of ", "bytes ", "\n"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += words[rng() % 8];
  s.resize(n);
  return s;
}

std::string randomBytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  std::mt19937 rng(seed);
  for (auto& c : s) c = char(rng());
  return s;
}

discbuild::Disc sampleDisc(uint32_t align) {
  discbuild::Disc d;
  d.header = {"GQVE01", 0, 1, "Quorvane round trip"};
  d.dol = randomBytes(0x100 + 20000, 1);
  memset(d.dol.data(), 0, 0x100);
  d.dol[2] = 0x01;           // text 0 at file offset 0x100
  d.dol[0x92] = 20000 >> 8;  // of 20000 bytes
  d.dol[0x93] = char(20000 & 0xFF);
  d.size = 5u << 20;
  d.align = align;
  d.files = {
      {"text/story.txt", randomText(300001, 2)},      {"text/short.txt", "a"},
      {"data/noise.bin", randomBytes(200003, 3)},     {"data/zeros.bin", std::string(70000, '\0')},
      {"data/deep/a/b/c.bin", randomBytes(33333, 4)}, {"opening.bnr", randomText(6496, 5)},
  };
  return d;
}

std::string dolphinTool() { return DOLPHIN_TOOL; }

bool convert(const std::string& dir, const std::string& in, const std::string& out, const Conversion& c) {
  std::string cmd = "HOME='" + dir + "' QT_QPA_PLATFORM=offscreen '" + dolphinTool() + "' convert -u '" + dir +
                    "/user' -i '" + in + "' -o '" + out + "' -f " + c.format + " -b " + std::to_string(c.blockSize) +
                    " -c " + c.compression + (std::string(c.compression) == "zstd" ? " -l 5" : "") + " >'" + dir +
                    "/convert.log' 2>&1";
  // dolphin-tool is an outside program that has failed once in many runs
  // under load: one more try before the test says it failed.
  for (int attempt = 0; attempt < 2; ++attempt)
    if (std::system(cmd.c_str()) == 0) return true;
  return false;
}

class DolphinRoundTrip : public testing::TestWithParam<Conversion> {};

}  // namespace

TEST_P(DolphinRoundTrip, EveryByteMatchesTheIso) {
  const Conversion& c = GetParam();
  std::string dir = qvtest::tempDir();
  discbuild::Disc d = sampleDisc(c.align);
  discbuild::Result built = discbuild::build(d, dir + "/disc.iso");
  ASSERT_TRUE(built.ok) << built.error;
  std::string container = dir + "/disc." + c.format;
  ASSERT_TRUE(convert(dir, dir + "/disc.iso", container, c))
      << "dolphin-tool failed twice: " << [&] {
           auto log = qvtest::readWhole(dir + "/convert.log");
           return std::string(log.begin(), log.end());
         }();
  auto iso = qvtest::readWhole(dir + "/disc.iso");
  uint64_t containerSize = qvtest::readWhole(container).size();

  std::string error;
  auto image = disc::open(container, error);
  ASSERT_TRUE(image) << error;
  EXPECT_STREQ(image->kind(), std::string(c.format) == "rvz" ? "RVZ" : "WIA");
  ASSERT_EQ(image->size(), iso.size());

  // Pieces of assorted lengths, crossing group and junk-block boundaries.
  std::mt19937 rng(7);
  std::vector<uint8_t> got(iso.size());
  for (uint64_t at = 0; at < iso.size();) {
    uint32_t n = std::min<uint64_t>(1 + rng() % 150000, iso.size() - at);
    ASSERT_TRUE(image->read(at, &got[at], n)) << "at " << at;
    at += n;
  }
  for (uint64_t at = 0; at < iso.size(); at += 0x8000) {
    size_t n = std::min<size_t>(0x8000, iso.size() - at);
    ASSERT_EQ(0, memcmp(&got[at], &iso[at], n)) << "the 32 KiB block at 0x" << std::hex << at << " differs";
  }
  // Out of order, so groups come from the cache and from the file.
  for (int i = 0; i < 200; ++i) {
    uint64_t at = rng() % iso.size();
    uint32_t n = std::min<uint64_t>(1 + rng() % 0x9000, iso.size() - at);
    ASSERT_TRUE(image->read(at, got.data(), n));
    ASSERT_EQ(0, memcmp(got.data(), &iso[at], n)) << "at " << at;
  }

  std::string out;
  ASSERT_TRUE(disc::readDol(*image, out, error)) << error;
  EXPECT_TRUE(out == d.dol) << "the executable differs";
  for (const auto& f : d.files) {
    ASSERT_TRUE(disc::readFile(*image, f.path, out, error)) << error;
    EXPECT_TRUE(out == f.data) << f.path << " differs";
  }
  // Most of the disc is junk, which does not compress: an RVZ this small holds
  // it as seeds, so the bytes above came from our generator.
  if (std::string(c.format) == "rvz") {
    EXPECT_LT(containerSize, iso.size() / 4);
  }
}

INSTANTIATE_TEST_SUITE_P(Conversions, DolphinRoundTrip,
                         testing::Values(Conversion{"rvz_zstd_32k", "rvz", "zstd", 0x8000, 0x8000},
                                         Conversion{"rvz_zstd_128k", "rvz", "zstd", 0x20000, 0x8000},
                                         Conversion{"rvz_zstd_2m", "rvz", "zstd", 0x200000, 0x8000},
                                         Conversion{"rvz_zstd_128k_packed_files", "rvz", "zstd", 0x20000, 0x20},
                                         Conversion{"rvz_none_128k", "rvz", "none", 0x20000, 0x8000},
                                         Conversion{"wia_none_2m", "wia", "none", 0x200000, 0x8000}),
                         [](const testing::TestParamInfo<Conversion>& p) { return std::string(p.param.name); });
