// The DDS and PNG readers against files ImageMagick makes, the header rules
// on hand-made files, and the writer read back by identify.
#include <gtest/gtest.h>

#include "support.hpp"
#include "zezedo/lib/gfx/decode/texture_format.hpp"
#include "zezedo/lib/gfx/replacement/dds_io.hpp"
#include "zezedo/lib/gfx/replacement/png_io.hpp"

namespace {

using namespace zezedo::gfx;
using qvtest::quoted;
using qvtest::run;

// Bitwise CRC-32 in the reflected form PNG chunks use: the register starts as all ones and is
// inverted at the end. DamagedOversizedAndMissingFilesAreRefusedWithTheirMessage needs it to
// reseal a header it has edited.
uint32_t crc32(const uint8_t* data, size_t n) {
  uint32_t c = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    c ^= data[i];
    // The subtraction turns the low bit into a mask: 1 becomes 0xFFFFFFFF and lets the polynomial
    // through, 0 stays 0 and leaves a plain shift. The unsigned operands make the wrap well
    // defined.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// Writes the high byte first, the order PNG uses for its integers: 16385 (0x4001) becomes 00 00 40
// 01. The vector is not grown, so it must already hold four bytes from `at`.
void put_be32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (24 - 8 * i));
}

TEST(DdsFiles, ImageMagickFilesParseToTheirFormatSizeAndLevels) {
  qvtest::TempDir dir;
  struct Case {
    const char* options;
    TextureFormat format;
    // Levels including the base, while the dds:mipmaps option counts those below it. mipmaps=3
    // therefore expects 4, and mipmaps=0 expects 1.
    uint32_t mips;
  } cases[] = {
      {"-define dds:compression=dxt1 -define dds:mipmaps=3", TextureFormat::BC1RGBAUnorm, 4},
      {"-define dds:compression=dxt1 -define dds:mipmaps=0", TextureFormat::BC1RGBAUnorm, 1},
      {"-alpha set -define dds:compression=dxt5 -define dds:mipmaps=2", TextureFormat::BC3RGBAUnorm, 3},
      {"-alpha set -define dds:compression=none -define dds:mipmaps=5", TextureFormat::BGRA8Unorm, 6},
      {"-alpha set -define dds:compression=none -define dds:mipmaps=0", TextureFormat::BGRA8Unorm, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const auto path = dir / ("f" + std::to_string(n++) + ".dds");
    // A failed convert stops the test here, so a missing tool shows up as such and not as a reader
    // error.
    ASSERT_EQ(std::system(("convert -size 64x32 gradient:red-blue " + std::string(c.options) + " " + quoted(path))
                              .c_str()),
              0);
    const auto bytes = qvtest::read_bytes(path);
    const auto t = dds::load_dds_file(path);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->format, c.format);
    EXPECT_EQ(t->width, 64u);
    EXPECT_EQ(t->height, 32u);
    EXPECT_EQ(t->mips, c.mips);
    // Exactly the file's levels after the header.
    ASSERT_EQ(t->data.size(), bytes.size() - 128);
    // The sizes are asserted equal first because this form of std::equal does not check the end of
    // the second range.
    EXPECT_TRUE(std::equal(t->data.begin(), t->data.end(), bytes.begin() + 128));
    // Limited to uncompressed files with one level: block data is not pixels, and a longer chain
    // would hold more bytes than the single picture convert prints.
    if (c.format == TextureFormat::BGRA8Unorm && c.mips == 1) {
      // Pixels as ImageMagick reads them back, channels swapped.
      const std::string bgra = run("convert " + quoted(path) + " -depth 8 bgra:-");
      ASSERT_EQ(bgra.size(), t->data.size());
      EXPECT_EQ(0, std::memcmp(bgra.data(), t->data.data(), bgra.size()));
    }
  }
}

// Most rules sit in a table of builders that differ from an acceptable header in one respect. The
// DX10 length and the payload length are checked apart, because they depend on the exact number of
// bytes in the file.
TEST(DdsFiles, HeaderRulesRefuseWhatTheReaderCannotUse) {
  using B = qvtest::DdsBuilder;
  auto bc1 = [](uint32_t w, uint32_t h) {
    B b;
    b.width = w, b.height = h;
    // Room for 11 levels, the full chain of a 1024x1024 picture, so the level-count cases come
    // with plenty of data and are decided by their header.
    b.dataBytes = calc_texture_size(TextureFormat::BC1RGBAUnorm, w, h, 11);
    return b;
  };
  struct Case {
    const char* what;
    B builder;
    bool accepted;
  };
  std::vector<Case> cases;
  {
    B b = bc1(4, 4);
    std::memcpy(b.fourcc, "DXT3", 4);
    cases.push_back({"DXT3", b, false});
  }
  {
    B b = bc1(4, 4);
    std::memcpy(b.fourcc, "DX10", 4);
    b.dx10 = true, b.dxgi = 98;
    std::vector<uint8_t> bytes = b.bytes();
    // The DX10 extension adds 20 bytes to the 128 of magic and header, so 148 is the smallest
    // complete size and 147 cuts its last byte.
    bytes.resize(147);
    EXPECT_FALSE(dds::parse_dds_header(bytes)) << "a 147-byte DX10 file";
    // Growing again puts a zero in the lost byte. The file now ends where its pixels would begin,
    // yet the header parses: this function does not ask for the payload, unlike parse_dds_bytes
    // below.
    bytes.resize(148);
    const auto parsed = dds::parse_dds_header(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->format, TextureFormat::BC7RGBAUnorm);
    EXPECT_EQ(parsed->dataOffset, 148u);
  }
  {
    B b = B().rgba();
    b.a = 0;
    cases.push_back({"alpha mask 0", b, false});
    cases.push_back({"RGBA masks", B().rgba(), true});
    B bgra = B().rgba();
    // Red and blue trade masks, which describes pixels stored as B, G, R, A in memory.
    bgra.r = 0xFF0000, bgra.b = 0xFF;
    cases.push_back({"BGRA masks", bgra, true});
    B rgb24 = B().rgba();
    rgb24.bits = 24;
    cases.push_back({"24-bit", rgb24, false});
  }
  // 1024 is 2 to the 10th, so halving down to 1 gives 11 levels. A twelfth would have no size left
  // to halve.
  cases.push_back({"12 levels at 1024", bc1(1024, 1024).mipmapped(12), false});
  cases.push_back({"11 levels at 1024", bc1(1024, 1024).mipmapped(11), true});
  {
    B b = bc1(1024, 1024);
    // Set directly instead of through mipmapped(), so the count is there but the flag that
    // declares it valid is not.
    b.mips = 2;
    cases.push_back({"2 levels without the count flag", b, false});
  }
  {
    // The count flag alone is not enough: both mip-map caps bits are needed.
    B b = bc1(1024, 1024).mipmapped(2);
    // push_back copies the builder, so b can be changed for the next case without touching those
    // already in the table. 0x1000 marks a plain texture, 0x8 a complex surface and 0x400000 a
    // mip-mapped one.
    b.caps = 0x1000;
    cases.push_back({"2 levels without the caps", b, false});
    b.caps = 0x1000 | 0x400000;
    cases.push_back({"2 levels without the complex cap", b, false});
    b.caps = 0x1000 | 0x8;
    cases.push_back({"2 levels without the mip-map cap", b, false});
    b.caps = 0x1000 | 0x400008;
    cases.push_back({"2 levels with both caps", b, true});
  }
  {
    B b = bc1(4, 4);
    b.caps2 = 0x200;
    cases.push_back({"cube map", b, false});
    b.caps2 = 0x200000;
    cases.push_back({"volume", b, false});
  }
  {
    B b = bc1(4, 4);
    b.width = 0;
    cases.push_back({"width 0", b, false});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dds::parse_dds_header(c.builder.bytes()).has_value(), c.accepted);
  }
  // A chain one byte short of its data.
  B b = bc1(8, 8);
  // 8x8 in BC1 is four 4x4 blocks of 8 bytes, 32 in all. With 31 the header is still good, so the
  // refusal comes from the payload check.
  b.dataBytes = 31;
  EXPECT_FALSE(dds::parse_dds_bytes(b.bytes()));
  b.dataBytes = 32;
  EXPECT_TRUE(dds::parse_dds_bytes(b.bytes()));
  // The longer side decides: 8x1 goes 8, 4, 2, 1 while the height stays at 1.
  EXPECT_EQ(dds::max_mip_count(8, 1), 4u);
  EXPECT_EQ(dds::max_mip_count(4, 4), 3u);
  EXPECT_EQ(dds::max_mip_count(1, 1), 1u);
}

// A mip tail is the run of levels from the first one whose sides fit the limit down to the end of
// the file. The file reader and the in-memory reader must cut it at the same place.
TEST(DdsFiles, MipTailStartsAtTheFirstLevelWithinTheLimit) {
  qvtest::DdsBuilder b;
  b.width = 256, b.height = 256;
  b.mipmapped(9);
  b.dataBytes = calc_texture_size(TextureFormat::BC1RGBAUnorm, 256, 256, 9);
  std::vector<uint8_t> bytes = b.bytes();
  // Starts after the header so that stays as built. Neighbouring bytes differ, so a tail taken one
  // byte off does not compare equal.
  for (size_t i = 128; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
  const auto parsed = dds::parse_dds_header(bytes);
  ASSERT_TRUE(parsed);
  const auto layout = dds::mip_tail_layout(*parsed, 64);
  ASSERT_TRUE(layout);
  // Two levels are skipped: 256x256 is 64x64 blocks of 8 bytes, 32768, and 128x128 is 8192. The
  // tail starts at byte 41088 with the 64x64 level and keeps 9 - 2 = 7 levels.
  EXPECT_EQ(layout->offset, 128u + 32768 + 8192);
  EXPECT_EQ(layout->mipCount, 7u);
  EXPECT_EQ(layout->width, 64u);
  EXPECT_FALSE(layout->isBaseLevel);

  // The file reader reads only the tail and gets the same bytes.
  qvtest::TempDir dir;
  qvtest::write_bytes(dir / "t.dds", bytes);
  const auto tail = dds::load_dds_mip_tail(dir / "t.dds", 64);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->texture.mips, 7u);
  ASSERT_EQ(tail->texture.data.size(), layout->size);
  EXPECT_TRUE(std::equal(tail->texture.data.begin(), tail->texture.data.end(), bytes.begin() + layout->offset));
  const auto sliced = dds::parse_dds_mip_tail(bytes, 64);
  ASSERT_TRUE(sliced);
  EXPECT_EQ(sliced->texture.data, tail->texture.data);
  // Cut short inside the tail.
  bytes.resize(bytes.size() - 1);
  qvtest::write_bytes(dir / "short.dds", bytes);
  EXPECT_FALSE(dds::load_dds_mip_tail(dir / "short.dds", 64));
  EXPECT_FALSE(dds::load_dds_mip_tail(dir / "missing.dds", 64));

  // The base level already fits a limit of 64, so nothing is skipped: the tail is the whole chain
  // and isBaseLevel tells the caller so.
  qvtest::DdsBuilder small;
  small.width = 64, small.height = 64;
  small.mipmapped(7);
  small.dataBytes = calc_texture_size(TextureFormat::BC1RGBAUnorm, 64, 64, 7);
  const auto whole = dds::parse_dds_mip_tail(small.bytes(), 64);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->isBaseLevel);
  EXPECT_EQ(whole->texture.mips, 7u);

  // 128x2: the first level within 64 is 64x1, not whole blocks.
  qvtest::DdsBuilder thin;
  thin.width = 128, thin.height = 2;
  thin.mipmapped(2);
  // More than the 256 + 128 bytes the two levels take, so the data is not what rules the tail out.
  thin.dataBytes = 1024;
  const auto thinParsed = dds::parse_dds_header(thin.bytes());
  ASSERT_TRUE(thinParsed);
  // The block rule concerns the level the tail starts at. The 256x256 tail above also ends in 2x2
  // and 1x1 levels and is accepted, because it starts at 64x64.
  EXPECT_FALSE(dds::mip_tail_start(*thinParsed, 64));
  // Sides never shrink below 1, so no level fits a limit of 0.
  EXPECT_FALSE(dds::mip_tail_start(*thinParsed, 0));
}

TEST(DdsFiles, WriterOutputIsReadBackByIdentifyAndByTheReader) {
  const std::vector<uint8_t> two = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto encoded = dds::encode_rgba8_dds(2, 1, two);
  // 128 bytes of header and two pixels of 4 bytes.
  ASSERT_EQ(encoded.size(), 136u);
  uint32_t pitch;
  // Offset 20 is past the magic, header size, flags, height and width, 4 bytes each. The pitch is
  // one row: 2 pixels of 4 bytes, 8.
  std::memcpy(&pitch, encoded.data() + 20, 4);
  EXPECT_EQ(pitch, 8u);

  qvtest::TempDir dir;
  std::vector<uint8_t> pixels(16 * 8 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 13 + 1);
  const auto path = dir / "nested" / "out.dds";
  // Nobody has created "nested", so success here also shows that the writer makes missing parent
  // folders.
  ASSERT_TRUE(dds::write_rgba8_dds(path, 16, 8, pixels));
  EXPECT_EQ(run("identify -format '%m %wx%h %A' " + quoted(path)), "DDS 16x8 True");
  // ImageMagick 6 takes any 32-bit DDS pixel as B, G, R, A whatever the
  // masks say; with that swap its pixels are ours.
  EXPECT_EQ(run("convert " + quoted(path) + " -depth 8 bgra:-"), std::string(pixels.begin(), pixels.end()));
  const auto back = dds::load_dds_file(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->format, TextureFormat::RGBA8Unorm);
  // No swap on this side: the reader returns the bytes in the order they were written.
  EXPECT_EQ(back->data, pixels);
  // Into a folder that cannot exist: reported, not claimed.
  qvtest::write_bytes(dir / "file", {1});
  EXPECT_FALSE(dds::write_rgba8_dds(dir / "file" / "x.dds", 2, 1, two));
}

// PNG colour types are 0 grey, 2 RGB, 3 palette, 4 grey with alpha and 6 RGBA. Whatever the type,
// the loader must hand out one RGBA8 level, compared with what ImageMagick decodes from the same
// file.
TEST(PngFiles, EveryColourTypeAndDepthArrivesAsRgba8) {
  qvtest::LogCapture log;
  qvtest::TempDir dir;
  struct Case {
    int colourType, depth;
    const char* source;
    bool interlaced = false;
  } cases[] = {{0, 1, "pattern:checkerboard"}, {0, 8, "gradient:"},        {0, 16, "gradient:"},
               {2, 8, "gradient:red-blue"},   {2, 16, "gradient:red-blue"}, {3, 8, "gradient:red-blue"},
               {4, 8, "gradient:"},           {4, 16, "gradient:"},        {6, 8, "gradient:red-blue"},
               {6, 16, "gradient:red-blue"},  {6, 8, "plasma:", true},      {3, 8, "gradient:red-blue", true},
               {0, 1, "pattern:checkerboard", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.colourType) + "/" + std::to_string(c.depth) + (c.interlaced ? " interlaced" : ""));
    // The "i" keeps an interlaced file apart from the plain one of the same type and depth, such
    // as 3/8.
    const auto path = dir / ("p" + std::to_string(c.colourType) + "_" + std::to_string(c.depth) +
                             (c.interlaced ? "i" : "") + ".png");
    // Types 4 and 6 get an alpha ramp across the width, so a lost or constant alpha channel would
    // show. The others are made opaque.
    const bool alpha = c.colourType == 4 || c.colourType == 6;
    // Interlaced pictures take an odd size, so every pass has its own rows.
    const std::string make = std::string("convert -seed 5 -size ") + (c.interlaced ? "37x23 " : "16x8 ") +
                             std::string(c.source) +
                             (alpha ? " -alpha set -channel A -fx 'i/w' +channel" : " -alpha off") +
                             (c.interlaced ? " -interlace PNG" : "") +
                             " -define png:color-type=" + std::to_string(c.colourType) +
                             " -define png:bit-depth=" + std::to_string(c.depth) + " " + quoted(path);
    ASSERT_EQ(std::system(make.c_str()), 0);
    const auto bytes = qvtest::read_bytes(path);
    // Guards the fixed offsets read next. After 8 bytes of signature and 8 of chunk length and
    // type, width is at 16, height at 20, depth at 24, colour type at 25 and interlace at 28.
    ASSERT_GT(bytes.size(), 29u);
    // ImageMagick may choose another encoding than the one asked for. Without these checks the
    // case could pass while testing a format already covered.
    ASSERT_EQ(bytes[24], c.depth) << "ImageMagick wrote another depth";
    ASSERT_EQ(bytes[25], c.colourType) << "ImageMagick wrote another colour type";
    ASSERT_EQ(bytes[28], c.interlaced ? 1 : 0) << "ImageMagick wrote another interlace method";
    const auto t = png::load_png_file(path);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->format, TextureFormat::RGBA8Unorm);
    EXPECT_EQ(t->width, c.interlaced ? 37u : 16u);
    EXPECT_EQ(t->height, c.interlaced ? 23u : 8u);
    EXPECT_EQ(t->mips, 1u);
    // Eight-bit and smaller samples must match exactly, 16-bit ones within 1: 0x01FF cut to its
    // high byte is 1, but 511 / 257 rounds to 2.
    const std::string expected = run("convert " + quoted(path) + " -depth 8 rgba:-");
    ASSERT_EQ(expected.size(), t->data.size());
    // 16-bit samples are cut to their high byte, ImageMagick rounds.
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_LE(std::abs(int(uint8_t(expected[i])) - int(t->data[i])), c.depth == 16 ? 1 : 0) << "byte " << i;
  }
  EXPECT_EQ(log.count("libpng"), 0u) << "interlaced pictures load without a warning";
}

// check_dds_header reports the reason for a refusal, parse_dds_header just refuses. Both get the
// same bytes, so a rule added to one alone shows up here.
TEST(DdsFiles, EachRefusedHeaderNamesTheRuleItBreaks) {
  using B = qvtest::DdsBuilder;
  B noMagicSource;
  std::vector<uint8_t> noMagic = noMagicSource.bytes();
  noMagic[3] = 'X';
  B dxt3;
  std::memcpy(dxt3.fourcc, "DXT3", 4);
  B dx10;
  std::memcpy(dx10.fourcc, "DX10", 4);
  dx10.dx10 = true, dx10.dxgi = 2;
  std::vector<uint8_t> cutDx10 = dx10.bytes();
  // Between 128 and 148: the basic header is whole, its DX10 part is not. The format in it is
  // unsupported too, so the length must be judged before the format for the expected message to
  // appear.
  cutDx10.resize(140);
  B dx10Array = dx10;
  // The format is changed to the accepted 98 so that the array size is left as the reason.
  dx10Array.dxgi = 98, dx10Array.arraySize = 6;
  B cube;
  cube.caps2 = 0x200;
  B rgb24 = B().rgba();
  rgb24.bits = 24;
  B noFlag;
  // 16x16 allows 5 levels and both caps bits are set, which leaves the missing flag as the broken
  // rule.
  noFlag.width = noFlag.height = 16, noFlag.mips = 2, noFlag.caps = 0x400008;
  // mipmapped() supplies the flag, then the caps are put back to a plain texture.
  B noCaps = B().mipmapped(2);
  noCaps.caps = 0x1000;
  B tooMany = B().mipmapped(4);  // 4x4 has 3
  B tiny = B().mipmapped(2);
  tiny.width = tiny.height = 1;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // A part of the message, searched for and not compared whole.
    const char* reason;
  } cases[] = {
      {"short", std::vector<uint8_t>(100, 0), "100 bytes, shorter than a DDS header"},
      {"magic", noMagic, "not a DDS file"},
      {"FourCC", dxt3.bytes(), "unsupported FourCC \"DXT3\""},
      {"DXGI", dx10.bytes(), "unsupported DXGI format 2"},
      {"array", dx10Array.bytes(), "names no single 2-D texture"},
      {"cut DX10", cutDx10, "the DX10 header is cut short"},
      {"cube", cube.bytes(), "cube maps"},
      {"24-bit", rgb24.bytes(), "unsupported pixel format (flags 0x41, 24 bits"},
      {"count flag", noFlag.bytes(), "2 levels without the mip-map-count flag"},
      {"caps", noCaps.bytes(), "2 levels without the mip-map caps"},
      {"chain", tooMany.bytes(), "4 levels, more than the 3 of a full chain for 4x4"},
      {"1x1 chain", tiny.bytes(), "2 levels, more than the 1 of a full chain for 1x1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto check = dds::check_dds_header(c.bytes);
    EXPECT_FALSE(check.parsed);
    EXPECT_NE(check.problem.find(c.reason), std::string::npos) << check.problem;
    EXPECT_FALSE(dds::parse_dds_header(c.bytes)) << "the quiet reader keeps the same rules";
  }
  // The builder's defaults pass with an empty problem, so the cases made from it are refused for
  // what they changed.
  EXPECT_TRUE(dds::check_dds_header(B().bytes()).problem.empty());
}

TEST(PngFiles, DamagedOversizedAndMissingFilesAreRefusedWithTheirMessage) {
  qvtest::LogCapture log;
  qvtest::TempDir dir;
  ASSERT_EQ(std::system(("convert -size 32x32 gradient:red-blue " + quoted(dir / "ok.png")).c_str()), 0);
  auto bytes = qvtest::read_bytes(dir / "ok.png");
  // Half the file keeps the header intact and breaks off later, so the error comes while libpng is
  // decoding.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + bytes.size() / 2);
  EXPECT_FALSE(png::parse_png_bytes(cut));
  EXPECT_EQ(log.count("zezedo::gfx::png: libpng encountered an error"), 1u);
  // 20 bytes end inside the header chunk, after the width. This failure has its own message,
  // separate from the decoding error.
  std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 20);
  EXPECT_FALSE(png::parse_png_bytes(header));
  EXPECT_EQ(log.count("libpng unable to read IHDR"), 1u);
  EXPECT_FALSE(png::load_png_file(dir / "none.png"));
  EXPECT_EQ(log.count("failed to open file: " + (dir / "none.png").string()), 1u);

  // A picture whose header claims more than the loader takes: refused from
  // its header, with the file named, before any pixel memory is asked for.
  for (uint32_t size : {16385u, 100000u}) {
    std::vector<uint8_t> crafted = bytes;
    put_be32(crafted, 16, size);
    put_be32(crafted, 20, size);
    // The checksum covers the chunk type and its 13 data bytes, 17 from offset 12, and is stored
    // right after them at 29. Left stale, it would make libpng reject the header before the size
    // rule is reached.
    put_be32(crafted, 29, crc32(crafted.data() + 12, 17));
    const auto path = dir / ("big" + std::to_string(size) + ".png");
    qvtest::write_bytes(path, crafted);
    EXPECT_FALSE(png::load_png_file(path));
    EXPECT_EQ(log.count(fmt::format("refusing {0}x{0} picture {1}", size, path.string())), 1u);
  }
  // Still the one from the half file: the short header, the missing file and both oversized
  // pictures were turned away without a libpng decoding error.
  EXPECT_EQ(log.count("libpng encountered an error"), 1u);
}

}  // namespace
