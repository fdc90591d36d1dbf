// The texture decoder per format, texture names, the PNG writer read back by
// libpng, and the J5_TEX_DUMP dumper.
#include "gfx/tex_dump.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>
#include <xxhash.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "child.h"

namespace {

using namespace rt;
namespace td = rt::gfx::texdump;
using Bytes = std::vector<u8>;

// Feeds hand-made texture blocks to the decoder and checks single pixels, then checks the names
// built from texture and palette hashes, the PNG bytes, and the dumper that joins these steps. The
// decoder tests share two helpers: one decodes to tightly packed RGBA bytes, the other picks a
// pixel out of them. PNG output is checked twice, by walking its stored blocks and by reading
// files back through libpng. Tests that set the dump variable run in a child process, since the
// choice is made once per process.
struct Px {
  u8 r, g, b, a;
  bool operator==(const Px&) const = default;
};

Px at(const Bytes& px, u32 w, u32 x, u32 y) {
  // Rows are w * 4 bytes with no padding. The caller keeps x and y inside the picture, as nothing
  // is checked here.
  const u8* p = px.data() + (size_t(y) * w + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// A palette entry is two bytes, so the entry count is half the vector's size, and an empty vector
// is passed as a null palette. The check is EXPECT_TRUE because ASSERT macros can't be used in a
// function that returns a value.
Bytes decode(u32 fmt, u32 w, u32 h, const Bytes& data, u32 tlutFmt = 0, const Bytes& tlut = {}) {
  Bytes out;
  EXPECT_TRUE(
      td::decodeRgba(fmt, w, h, data.data(), tlutFmt, tlut.empty() ? nullptr : tlut.data(), u32(tlut.size() / 2), out));
  return out;
}

// Sizes round up to whole blocks in both directions. A 10 x 10 picture in format 6 takes 3 x 3
// blocks of 64 bytes, 576 in all, and one pixel in format 4 still takes 32. A zero width gives 0.
TEST(TexDecode, SizesFollowTheBlocks) {
  struct Case {
    u32 fmt, w, h, bytes;
  } cases[] = {
      {0, 16, 16, 128}, {6, 10, 10, 576}, {1, 8, 4, 32}, {14, 9, 8, 64}, {4, 1, 1, 32},
      {7, 8, 8, 128},   {20, 4, 4, 32},   {9, 0, 5, 0},  {3, 5, 5, 128},
  };
  for (const Case& c : cases) EXPECT_EQ(td::byteSize(c.fmt, c.w, c.h), c.bytes) << c.fmt << " " << c.w << "x" << c.h;
}

// Four-bit values are multiplied by 17 to fill a byte: 1 becomes 17, 8 becomes 136, 15 becomes
// 255. The high nibble is the left pixel in I4 and the alpha in IA4. I4 and I8 copy the intensity
// into alpha as well.
TEST(TexDecode, IntensityFormats) {
  Bytes i4(32, 0);
  i4[0] = 0x1F;  // pixels (0,0) = 1, (1,0) = 15
  i4[4] = 0x80;  // (0,1) = 8
  Bytes px = decode(0, 8, 8, i4);
  EXPECT_EQ(at(px, 8, 0, 0), (Px{17, 17, 17, 17}));
  EXPECT_EQ(at(px, 8, 1, 0), (Px{255, 255, 255, 255}));
  EXPECT_EQ(at(px, 8, 0, 1), (Px{136, 136, 136, 136}));

  Bytes i8(32, 0);
  i8[9] = 0x42;  // (1,1)
  px = decode(1, 8, 4, i8);
  EXPECT_EQ(at(px, 8, 1, 1), (Px{0x42, 0x42, 0x42, 0x42}));

  Bytes ia4(32, 0);
  ia4[3] = 0x3C;  // alpha 3, intensity 12
  px = decode(2, 8, 4, ia4);
  EXPECT_EQ(at(px, 8, 3, 0), (Px{204, 204, 204, 51}));

  Bytes ia8(32, 0);
  ia8[10] = 0x80, ia8[11] = 0x20;  // pixel 5 = (1,1)
  px = decode(3, 4, 4, ia8);
  EXPECT_EQ(at(px, 4, 1, 1), (Px{0x20, 0x20, 0x20, 0x80}));
}

// Short channels widen by repeating their top bits: a 5-bit 1 becomes 8, a 6-bit 1 becomes 4, and
// a 3-bit alpha of 5 becomes 160 + 20 + 2 = 182. In format 5 the top bit chooses the layout: set
// means opaque with 5-bit channels, clear means 3-bit alpha with 4-bit channels, so 0x5A3C reads
// as 5, 10, 3, 12.
TEST(TexDecode, ColourFormats) {
  Bytes c565(32, 0);
  c565[0] = 0xF8, c565[1] = 0x00;  // red
  c565[2] = 0x07, c565[3] = 0xE0;  // green
  c565[4] = 0x08, c565[5] = 0x21;  // r 1, g 1, b 1
  Bytes px = decode(4, 4, 4, c565);
  EXPECT_EQ(at(px, 4, 0, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(at(px, 4, 1, 0), (Px{0, 255, 0, 255}));
  EXPECT_EQ(at(px, 4, 2, 0), (Px{8, 4, 8, 255}));

  Bytes c5a3(32, 0);
  c5a3[0] = 0xFC, c5a3[1] = 0x00;  // opaque, red 31
  c5a3[2] = 0x5A, c5a3[3] = 0x3C;  // alpha 5, r 10, g 3, b 12
  c5a3[4] = 0x70, c5a3[5] = 0x00;  // alpha 7
  px = decode(5, 4, 4, c5a3);
  EXPECT_EQ(at(px, 4, 0, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(at(px, 4, 1, 0), (Px{170, 51, 204, 182}));
  EXPECT_EQ(at(px, 4, 2, 0), (Px{0, 0, 0, 255}));

  // A block holds 16 alpha and red pairs, then 16 green and blue pairs, so the two halves of a
  // pixel lie 32 bytes apart.
  Bytes rgba8(64, 0);
  rgba8[2] = 0x11, rgba8[3] = 0x22;    // pixel 1: A, R
  rgba8[34] = 0x33, rgba8[35] = 0x44;  // pixel 1: G, B
  px = decode(6, 4, 4, rgba8);
  EXPECT_EQ(at(px, 4, 1, 0), (Px{0x22, 0x33, 0x44, 0x11}));
}

TEST(TexDecode, PaletteFormats) {
  const Bytes ia8Pal = {0x80, 0x40, 0xFF, 0x10};   // two IA8 entries
  const Bytes c565Pal = {0xF8, 0x00, 0x00, 0x1F};  // red, blue
  const Bytes c5a3Pal = {0x00, 0x00, 0xFF, 0xFF};  // transparent black, white
  Bytes c4(32, 0);
  c4[0] = 0x01;  // indices 0, 1
  c4[1] = 0x20;  // index 2: beyond two entries
  Bytes px = decode(8, 8, 8, c4, 0, ia8Pal);
  EXPECT_EQ(at(px, 8, 0, 0), (Px{0x40, 0x40, 0x40, 0x80}));
  EXPECT_EQ(at(px, 8, 1, 0), (Px{0x10, 0x10, 0x10, 0xFF}));
  EXPECT_EQ(at(px, 8, 2, 0), (Px{0, 0, 0, 0})) << "an index past the palette, as drawn";

  Bytes c8(32, 0);
  c8[1] = 1;
  px = decode(9, 8, 4, c8, 1, c565Pal);
  EXPECT_EQ(at(px, 8, 0, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(at(px, 8, 1, 0), (Px{0, 0, 255, 255}));
  // The old content must survive a refusal, so the vector starts with a marker byte.
  Bytes untouched = {7};
  EXPECT_FALSE(td::decodeRgba(9, 8, 4, c8.data(), 2, nullptr, 0, untouched)) << "no palette, no colours";
  EXPECT_EQ(untouched, Bytes{7});

  Bytes c14(32, 0);
  c14[0] = 0xC0, c14[1] = 0x01;  // the top two bits are not part of the index
  // 0xC001 masked to 14 bits is index 1, the white entry. Pixel 1 has index 0, whose top bit is
  // clear and whose alpha is 0.
  px = decode(10, 4, 4, c14, 5, c5a3Pal);
  EXPECT_EQ(at(px, 4, 0, 0), (Px{255, 255, 255, 255}));
  EXPECT_EQ(at(px, 4, 1, 0), (Px{0, 0, 0, 0}));
}

TEST(TexDecode, CmprFourAndThreeColourModes) {
  // The 8 x 8 block is four 4 x 4 quarters of 8 bytes, in the order top left, top right, bottom
  // left, bottom right. Each has two big-endian colours, then one byte of 2-bit indices per row
  // with the leftmost pixel in the high bits: 0x1B is 0, 1, 2, 3 and 0xE4 is 3, 2, 1, 0.
  Bytes cmpr(32, 0);
  // Top-left quarter: c0 white > c1 black; row 0 uses indices 0, 1, 2, 3.
  cmpr[0] = 0xFF, cmpr[1] = 0xFF, cmpr[2] = 0x00, cmpr[3] = 0x00, cmpr[4] = 0x1B;
  // Top-right quarter: c0 = c1 = red: three colours, index 3 transparent.
  cmpr[8] = 0xF8, cmpr[9] = 0x00, cmpr[10] = 0xF8, cmpr[11] = 0x00, cmpr[12] = 0xE4;
  // Bottom-right quarter: all index 1 of (black, blue).
  cmpr[26] = 0x00, cmpr[27] = 0x1F;
  // 0x55 is index 1 four times, for each of the four rows.
  std::memset(&cmpr[28], 0x55, 4);
  // The console blends in eighths (5/8 and 3/8: 255 -> 159 and 95), and its
  // colour 3 of three is their average with alpha 0, as Dolphin shows it.
  Bytes px = decode(14, 8, 8, cmpr);
  EXPECT_EQ(at(px, 8, 0, 0), (Px{255, 255, 255, 255}));
  EXPECT_EQ(at(px, 8, 1, 0), (Px{0, 0, 0, 255}));
  EXPECT_EQ(at(px, 8, 2, 0), (Px{159, 159, 159, 255}));
  EXPECT_EQ(at(px, 8, 3, 0), (Px{95, 95, 95, 255}));
  // Row byte 0xE4 starts with index 3, so the transparent pixel comes first, still red in its
  // colour channels.
  EXPECT_EQ(at(px, 8, 4, 0), (Px{255, 0, 0, 0}));
  EXPECT_EQ(at(px, 8, 5, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(at(px, 8, 6, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(at(px, 8, 7, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(at(px, 8, 7, 7), (Px{0, 0, 255, 255}));
}

TEST(TexDecode, PartialBlocksAndRefusals) {
  // 10 x 10 RGBA8: nine blocks; pixel (9, 9) is pixel 5 of the last block.
  Bytes rgba8(576, 0);
  // Blocks run row by row, so the last of the nine starts at 8 * 64 and covers x and y from 8 to
  // 11. Pixel 5 has its alpha and red at bytes 10 and 11, and its green and blue 32 bytes later.
  u8* last = &rgba8[8 * 64];
  last[10] = 0xAA, last[11] = 0xBB, last[42] = 0xCC, last[43] = 0xDD;
  Bytes px = decode(6, 10, 10, rgba8);
  ASSERT_EQ(px.size(), 400u);
  EXPECT_EQ(at(px, 10, 9, 9), (Px{0xBB, 0xCC, 0xDD, 0xAA}));

  Bytes out = {1, 2, 3};
  // Format 7 is refused although byteSize gives it a size: a known size does not mean the format
  // can be decoded.
  for (u32 fmt : {7u, 11u, 12u, 13u, 15u, 99u})
    EXPECT_FALSE(td::decodeRgba(fmt, 4, 4, rgba8.data(), 0, nullptr, 0, out)) << fmt;
  EXPECT_EQ(out, (Bytes{1, 2, 3})) << "a refusal leaves the output alone";
  // An empty picture is a success, not a refusal, so the output is cleared this time.
  EXPECT_TRUE(td::decodeRgba(1, 0, 4, rgba8.data(), 0, nullptr, 0, out));
  EXPECT_TRUE(out.empty());
}

// Leading zeros are kept so that a hash always takes 16 digits. The buffer has one more byte for
// the terminator.
std::string hex16(u64 v) {
  char b[17];
  snprintf(b, sizeof b, "%016llx", (unsigned long long)v);
  return b;
}

TEST(TexName, PlainAndPaletteNames) {
  Bytes rgb(32, 7);
  EXPECT_EQ(td::name(4, 4, 4, false, rgb.data(), nullptr, 0), "tex1_4x4_" + hex16(XXH64(rgb.data(), 32, 0)) + "_4");
  EXPECT_EQ(td::name(4, 4, 4, true, rgb.data(), nullptr, 0), "tex1_4x4_m_" + hex16(XXH64(rgb.data(), 32, 0)) + "_4");

  Bytes c8(32, 5);
  // The indices used are 3, 5 and 7. The palette hash covers the entries from the lowest to the
  // highest, 3 to 7, which is 10 bytes from offset 6.
  c8[0] = 3, c8[31] = 7;
  Bytes pal(32);
  for (size_t i = 0; i < pal.size(); ++i) pal[i] = u8(i * 3);
  const std::string tex = hex16(XXH64(c8.data(), 32, 0));
  EXPECT_EQ(td::name(9, 8, 4, false, c8.data(), pal.data(), 16),
            "tex1_8x4_" + tex + "_" + hex16(XXH64(pal.data() + 6, 10, 0)) + "_9");
  // Index 7 lies outside five entries, so the palette part becomes zeros, as it does without a
  // palette.
  EXPECT_EQ(td::name(9, 8, 4, false, c8.data(), pal.data(), 5), "tex1_8x4_" + tex + "_0000000000000000_9");
  EXPECT_EQ(td::name(9, 8, 4, false, c8.data(), nullptr, 16), "tex1_8x4_" + tex + "_0000000000000000_9");

  // C4 sees both nibbles; C14X2 masks each index to 14 bits.
  Bytes c4(32, 0x22);
  // The nibbles 1 and 15 widen the range to entries 1 to 15, 30 bytes from offset 2. Reading one
  // nibble of each byte would miss an end of it.
  c4[5] = 0x1F;
  EXPECT_NE(td::name(8, 8, 8, false, c4.data(), pal.data(), 16).find(hex16(XXH64(pal.data() + 2, 30, 0))),
            std::string::npos);
  Bytes c14(32, 0);
  for (size_t i = 0; i < 32; i += 2) c14[i] = 0xC0, c14[i + 1] = 2;
  EXPECT_NE(td::name(10, 4, 4, false, c14.data(), pal.data(), 16).find(hex16(XXH64(pal.data() + 4, 2, 0))),
            std::string::npos);
}

TEST(Png, ChecksumsMatchTheirStandards) {
  // Worked by hand: the first sum is 1 + 97 + 98 + 99 = 295 (0x127), the second 98 + 196 + 295 =
  // 589 (0x24D).
  EXPECT_EQ(td::adler32(reinterpret_cast<const u8*>("abc"), 3), 0x024D0127u);
  EXPECT_EQ(td::crc32(reinterpret_cast<const u8*>("123456789"), 9), 0xCBF43926u);
}

// Stored block lengths in the file's zlib stream.
std::vector<u32> storedBlocks(const Bytes& png) {
  // Signature 8, IHDR 25, then the IDAT chunk: length, type, 0x78 0x01.
  std::vector<u32> out;
  // Skips to the first block header. The walk expects the whole stream in a single IDAT chunk.
  size_t p = 8 + 25 + 8 + 2;
  for (;;) {
    const u8 final = png[p];
    const u32 len = png[p + 1] | u32(png[p + 2]) << 8;
    const u32 nlen = png[p + 3] | u32(png[p + 4]) << 8;
    EXPECT_EQ(len ^ 0xFFFF, nlen);
    out.push_back(len);
    // A header is five bytes: the final flag, then the length and its complement, both
    // little-endian.
    p += 5 + len;
    if (final & 1) break;
  }
  return out;
}

struct Decoded {
  u32 w = 0, h = 0;
  Bytes px;
};

// libpng reads it back, checking every CRC and the zlib stream.
Decoded readPng(const std::string& path) {
  png_image img{};
  // libpng's simplified API wants the version set and the rest zeroed before the first call.
  img.version = PNG_IMAGE_VERSION;
  Decoded d;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    ADD_FAILURE() << img.message;
    return d;
  }
  // Opening the file fills in the file's own format, so RGBA is asked for afterwards, and before
  // PNG_IMAGE_SIZE, which depends on it.
  img.format = PNG_FORMAT_RGBA;
  d.w = img.width, d.h = img.height;
  d.px.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, d.px.data(), 0, nullptr)) ADD_FAILURE() << img.message;
  return d;
}

class PngFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/gfx_png_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(PngFiles, LibpngReadsBackWhatWasWritten) {
  struct Case {
    u32 w, h;
    // Each row has one filter byte before its pixels, so 200 x 100 gives 100 * 801 = 80100 bytes.
    // A stored block holds at most 65535, which leaves 14565 for the second. An empty picture
    // still has one block, of length 0.
    std::vector<u32> blocks;
  } cases[] = {{1, 1, {5}}, {200, 100, {65535, 14565}}, {0, 0, {0}}, {3, 2, {26}}};
  for (const Case& c : cases) {
    Bytes px(size_t(c.w) * c.h * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = u8(i * 7 + i / 5);
    EXPECT_EQ(storedBlocks(td::encodePng(c.w, c.h, px.data())), c.blocks) << c.w << "x" << c.h;
    if (c.w == 0) continue;  // libpng refuses empty pictures
    // The sub/dir folders don't exist at first, so writePng has to create them.
    const std::string path = dir_ + "/sub/dir/p" + std::to_string(c.w) + ".png";
    ASSERT_TRUE(td::writePng(path, c.w, c.h, px.data()));
    const Decoded d = readPng(path);
    EXPECT_EQ(d.w, c.w);
    EXPECT_EQ(d.h, c.h);
    EXPECT_EQ(d.px, px);
  }
}

TEST_F(PngFiles, AFailedWriteIsReported) {
  Bytes px(64 * 64 * 4, 1);
  EXPECT_FALSE(td::writePng("/dev/full", 64, 64, px.data())) << "the disk is full at the write or the close";
  std::filesystem::create_directory(dir_ + "/ro");
  std::filesystem::permissions(dir_ + "/ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Root may write to a read-only folder, so the refusal can be tested only as another user.
  if (geteuid() != 0) {
    EXPECT_FALSE(td::writePng(dir_ + "/ro/x.png", 1, 1, px.data()));
  }
}

// J5_TEX_DUMP is read once per process: the cases that set it run in a
// child of their own, so neither sees the other's choice.
void expectInChild(const std::function<void()>& body) {
  // A failed check in the child is recorded in the child's memory alone, so it is passed on as
  // exit code 1. _exit leaves without running the exit handlers inherited from the parent.
  const auto r = qvtest::runChild([&] {
    body();
    if (::testing::Test::HasFailure()) _exit(1);
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

void dumperWritesEachTextureOnce(const std::string& dir) {
  // Set before the first call to directory(), because later changes would not be seen.
  setenv("J5_TEX_DUMP", (dir + "/dump").c_str(), 1);
  ASSERT_NE(td::directory(), nullptr);
  Bytes i8(32);
  for (size_t i = 0; i < 32; ++i) i8[i] = u8(i * 8);
  td::dump(1, 8, 4, false, i8.data(), 0, nullptr, 0);
  // The same texture has the same name, so the second call adds no file.
  td::dump(1, 8, 4, false, i8.data(), 0, nullptr, 0);
  Bytes cant(128, 3);
  // This format can't be decoded and leaves no file, yet its name counts towards the limit below.
  // The null texture after it takes no name.
  td::dump(7, 8, 8, false, cant.data(), 0, nullptr, 0);
  td::dump(1, 8, 4, false, nullptr, 0, nullptr, 0);
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir + "/dump")) files.push_back(e.path().filename());
  const std::string want = td::name(1, 8, 4, false, i8.data(), nullptr, 0) + ".png";
  ASSERT_EQ(files, std::vector<std::string>{want});
  const Decoded d = readPng(dir + "/dump/" + want);
  EXPECT_EQ(at(d.px, 8, 1, 0), (Px{8, 8, 8, 8}));

  // At most 20,001 names in a run.
  Bytes t(32, 0);
  for (u32 n = 1; n <= 20005; ++n) {
    // The counter in the first four bytes makes each block, and so its hash, different.
    std::memcpy(t.data(), &n, 4);
    td::dump(1, 1, 1, false, t.data(), 0, nullptr, 0);
  }
  size_t count = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir + "/dump")) count += e.is_regular_file();
  // The two names already taken leave 19,999 for the loop, so its last six textures are dropped.
  // With the first texture that makes 20,000 files.
  EXPECT_EQ(count, 20000u) << "one texture and the unreadable format took two of the 20,001 names";
}

TEST_F(PngFiles, DumperWritesEachTextureOnce) {
  expectInChild([&] { dumperWritesEachTextureOnce(dir_); });
}

TEST(TexDumpOff, UnsetOrEmptyDumpsNothing) {
  expectInChild([] {
    setenv("J5_TEX_DUMP", "", 1);
    EXPECT_EQ(td::directory(), nullptr);
    Bytes i8(32, 1);
    td::dump(1, 8, 4, false, i8.data(), 0, nullptr, 0);  // must not touch any folder
  });
}

}  // namespace
