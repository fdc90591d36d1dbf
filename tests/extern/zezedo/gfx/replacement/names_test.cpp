// Pack file names read and written, and the keys of texture objects.
#include <gtest/gtest.h>
#include <xxhash.h>

#include "zezedo/lib/gfx/replacement/texture_replacement_internal.hpp"

namespace {

using namespace zezedo;
using texture::parse_replacement_filename;
using texture::TextureSourceKey;

// Each row pairs a file name with the key the parser must give, or nullopt where the name is
// refused. Hashes are read as hexadecimal, sizes and format as decimal, so 064 gives 64 and 014
// gives 14.
TEST(ReplacementNames, NameTable) {
  struct Case {
    const char* name;
    // hasTlut follows from a second hash piece or a $ in its place, not from the palette hash. The
    // optional m piece leaves no trace in the key. A width of 4294967296 is 2^32 and does not fit
    // the 32-bit field, so that name is refused rather than wrapped to 0.
    std::optional<TextureSourceKey> key;  // textureHash, tlutHash, width, height, format, hasTlut
  } cases[] = {
      {"tex1_64x32_0123456789abcdef_14.dds", TextureSourceKey{0x0123456789ABCDEF, 0, 64, 32, 14, false}},
      {"tex1_16x16_m_0123456789abcdef_fedcba9876543210_9.png",
       TextureSourceKey{0x0123456789ABCDEF, 0xFEDCBA9876543210, 16, 16, 9, true}},
      {"tex1_16x16_0123456789abcdef_$_9.DDS", TextureSourceKey{0x0123456789ABCDEF, texture::kTlutWildcard, 16, 16, 9, true}},
      {"tex1_16x16_$_14.dds", TextureSourceKey{texture::kTextureWildcard, 0, 16, 16, 14, false}},
      {"tex1_64x64_0123456789abcdef_14_arb.dds", TextureSourceKey{0x0123456789ABCDEF, 0, 64, 64, 14, false}},
      {"tex1_064x064_ABCDEF_014.dds", TextureSourceKey{0xABCDEF, 0, 64, 64, 14, false}},
      {"tex1_8x8_m_00ff_5.PnG", TextureSourceKey{0xFF, 0, 8, 8, 5, false}},
      // The last sixteen digits count.
      {"tex1_8x8_110123456789abcdef_5.dds", TextureSourceKey{0x0123456789ABCDEF, 0, 8, 8, 5, false}},
      {"tex1_64x64_0123456789abcdef_fedcba9876543210_9_arb.dds", std::nullopt},
      {"tex1_64x64_m_0123456789abcdef_fedcba9876543210_9_arb.dds", std::nullopt},
      // One piece cannot be hash and format at once.
      {"tex1_64x64_12_arb.dds", std::nullopt},
      {"tex1_64x64_12.dds", std::nullopt},
      {"tex1_64x64_m_12_5.dds", TextureSourceKey{0x12, 0, 64, 64, 5, false}},
      {"TEX1_64x64_0123456789abcdef_14.dds", std::nullopt},
      {"tex1_64X64_0123456789abcdef_14.dds", std::nullopt},
      {"tex1_64x64_0123456789abcdef_14.tga", std::nullopt},
      {"tex1_64x64_0123456789abcdef_14.jpeg", std::nullopt},
      {"tex1_64x64_0123456789abcdef_14", std::nullopt},
      {"tex1_4294967296x64_0123456789abcdef_14.dds", std::nullopt},
      {"tex1_-1x64_0123456789abcdef_14.dds", std::nullopt},
      {"tex1_x64_0123456789abcdef_14.dds", std::nullopt},
      {"tex1_64x64_0123456789abcdeg_14.dds", std::nullopt},
      {"tex1_64x64__14.dds", std::nullopt},
      {"tex1_64x64_01_02_+9.dds", std::nullopt},
      {"tex1_64x64_0123456789abcdef_14_mip.dds", std::nullopt},
      {"tex1_1x1_1_2_3_4.dds", std::nullopt},
      {"notes.txt", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides are optionals, so a refused name matches only a row holding nullopt, and a key
    // full of zeros would not pass for a refusal.
    EXPECT_EQ(parse_replacement_filename(c.name), c.key);
  }
}

TEST(ReplacementNames, BuiltNamesReadBackIntoTheSameKey) {
  // These keys are the hard ones to write: a hash of one digit that needs padding, a format above
  // 9 (0x4E must come back as 78), and wildcards in both hash places.
  const TextureSourceKey keys[] = {{0x0123456789ABCDEF, 0, 64, 32, 14, false},
                                   {0xF, 0, 1, 1, 0x4E, false},
                                   {0x1, 0, 8, 8, 9, true},  // palette hash 0 is written as sixteen zeros
                                   {texture::kTextureWildcard, texture::kTlutWildcard, 4, 4, 8, true}};
  for (const auto& key : keys) {
    const std::string name = gfx::texture_replacement::build_texture_replacement_name(key);
    SCOPED_TRACE(name);
    // A name that does not parse gives an empty optional, which never equals a key, so no separate
    // check for success is needed.
    EXPECT_EQ(parse_replacement_filename(name), key);
  }
  // The sixteen zeros have to be there: without that piece the name would read back as a key with
  // hasTlut false, which is a different key.
  EXPECT_EQ(gfx::texture_replacement::build_texture_replacement_name(keys[2]),
            "tex1_8x8_0000000000000001_0000000000000000_9.dds");
  // The log form shows the tlut part for a key with a palette and leaves it out otherwise; the
  // format is decimal here too.
  EXPECT_EQ(texture::format_source_key_for_log(keys[3]), "4x4 tex=$ tlut=$ fmt=8");
  EXPECT_EQ(texture::format_source_key_for_log(keys[0]), "64x32 tex=0123456789abcdef fmt=14");
}

struct Fixture : ::testing::Test {
  // The palette slots live in process-wide state, so each test starts from a cleared one and sees
  // no slot filled by another.
  void SetUp() override { gx::g_gxState = {}; }
};

TEST_F(Fixture, KeysOfTextureObjects) {
  alignas(32) static uint8_t texels[8 * 4];  // one C8 tile of 8x4
  // The lowest index used is 5 and the highest 9. Palette entries take two bytes, so the used
  // range starts at byte 5 * 2 = 10 and ends with byte 9 * 2 + 1 = 19.
  for (int i = 0; i < 32; ++i) texels[i] = uint8_t(5 + i % 5);  // indices 5 to 9
  alignas(32) static uint8_t palette[40];
  // All forty values differ (0, 3, 6 up to 117), so hashing a shifted or longer range would not
  // give the expected hash.
  for (int i = 0; i < 40; ++i) palette[i] = uint8_t(i * 3);

  gx::GXTexObj_ t;
  t.data = texels;
  // Width and height are stored less one, in ten bits each, with the format from bit 20: 7, then 3
  // << 10, then 9 << 20.
  t.image0 = (8 - 1) | (4 - 1) << 10 | 9u << 20;  // 8x4 C8, size and format only from image0
  t.tlut = 3;
  gx::g_gxState.tluts[3].data = palette;
  gx::g_gxState.tluts[3].count = 20;
  TextureSourceKey key = texture::build_source_key(t);
  EXPECT_EQ(key.width, 8u);
  EXPECT_EQ(key.height, 4u);
  EXPECT_EQ(key.format, 9u);
  EXPECT_TRUE(key.hasTlut);
  EXPECT_EQ(key.textureHash, XXH64(texels, 32, 0));
  EXPECT_EQ(key.tlutHash, XXH64(palette + 10, 10, 0)) << "only palette bytes 10 to 19";

  // 18 bytes cannot hold index 9: no palette hash, still a palette key.
  gx::g_gxState.tluts[3].count = 9;
  key = texture::build_source_key(t);
  EXPECT_EQ(key.tlutHash, 0u);
  // The flag survives the missing hash, so the object is still told apart from one whose format
  // has no palette.
  EXPECT_TRUE(key.hasTlut);

  // C14X2 words keep their low 14 bits.
  alignas(32) static uint8_t words[4 * 4 * 2] = {};
  // The words are big-endian: C0 05 is 0xC005, and its low 14 bits are 5. Without the mask the
  // index would be 49157, far past the 20 entries.
  words[0] = 0xC0, words[1] = 0x05;
  for (int i = 2; i < 32; i += 2) words[i + 1] = 0x07;
  gx::GXTexObj_ c14;
  c14.data = words;
  c14.width = 4, c14.height = 4, c14.fmt = 10, c14.tlut = 3;
  gx::g_gxState.tluts[3].count = 20;
  // The other words are 0x0007, so the used range is entries 5 to 7: three entries, six bytes,
  // again from byte 10.
  EXPECT_EQ(texture::build_source_key(c14).tlutHash, XXH64(palette + 10, 6, 0));

  // A pointer below 0x10000 is no data.
  gx::GXTexObj_ low;
  // The address is not mapped to anything the test owns, so the key has to be built without
  // reading through it.
  low.data = reinterpret_cast<const void*>(0x8000);
  low.width = 8, low.height = 8, low.fmt = 14;
  EXPECT_EQ(texture::build_source_key(low).textureHash, 0u);
  EXPECT_FALSE(texture::build_source_key(low).hasTlut);

  // Base-level sizes: GX tiles, host formats.
  struct Size {
    // Tiled sizes round up to whole tiles: 5x5 in format 14 takes the same 32 bytes as 8x8. Format
    // 0x41 is not padded, 3 * 3 * 1 = 9, while 0x4E rounds 5x5 up to two by two blocks of 8 bytes.
    uint32_t w, h, fmt, bytes;
  } sizes[] = {{8, 8, 14, 32}, {5, 5, 14, 32}, {4, 4, 6, 64}, {3, 3, 0x41, 9},
               {3, 3, 0x43, 18}, {2, 2, 0x46, 16}, {5, 5, 0x4E, 32}, {8, 4, 1, 32}};
  for (const auto& s : sizes) {
    // No data pointer is set, since the size follows from the dimensions and the format.
    gx::GXTexObj_ o;
    o.width = s.w, o.height = s.h, o.fmt = s.fmt;
    EXPECT_EQ(texture::texture_base_level_size(o), s.bytes) << s.w << "x" << s.h << " fmt " << s.fmt;
  }
}

}  // namespace
