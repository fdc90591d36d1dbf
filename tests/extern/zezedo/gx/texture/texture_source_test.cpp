/*
 * Tests how a texture's size is worked out, when a small texture counts as one repeated texel, and
 * how textures and palettes are hashed into content keys and optional source keys. Expected
 * digests come from running the xxhsum program over a temporary file, so the hashing is compared
 * with a separate program instead of with itself. Source keys are held in a cache shared by the
 * whole process, so the tests that count its entries run in a fixture that clears it first. Random
 * inputs use fixed seeds, which makes a failure repeatable.
 */
#include "zezedo/lib/gx/texture/texture_source.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/gfx/decode/gx_tex_format.hpp"

namespace {

using zezedo::gx::hash_texture_source;
using zezedo::gx::texture::PaletteSource;
using zezedo::gx::texture::texture_source_size;
using zezedo::gx::texture::TextureSource;
using Bytes = std::vector<uint8_t>;

// The mt19937 sequence is fixed by the C++ standard, so a seed gives the same bytes on every
// platform. Each byte keeps the low 8 bits of one draw.
Bytes randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

// The result borrows the vector's memory, so the vector must outlive it. The size is what the
// buffer really holds, not what format and dimensions call for, which lets tests pass buffers that
// are too short or too long.
TextureSource source(const Bytes& bytes, uint32_t format, uint32_t w, uint32_t h, uint32_t mips = 1) {
  return {bytes.data(), bytes.size(), w, h, format, mips};
}

// The hex digest xxhsum prints for the bytes, as a separate program sees them.
std::string xxhsum(const char* algorithm, const uint8_t* data, size_t size) {
  // mkstemp overwrites the X's in place, so this must be a writable array. Afterwards it holds the
  // real file name for the command and for unlink.
  char path[] = "/tmp/qv_xxhsum_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  // A size of 0 leaves the file empty, which yields the digest of empty input.
  EXPECT_EQ(write(fd, data, size), ssize_t(size));
  close(fd);
  // The switch picks the algorithm: -H1 is XXH64, -H2 is XXH3-128.
  const std::string command = std::string(XXHSUM) + " " + algorithm + " " + path;
  FILE* pipe = popen(command.c_str(), "r");
  char line[256] = {};
  EXPECT_NE(fgets(line, sizeof line, pipe), nullptr);
  pclose(pipe);
  unlink(path);
  // The output line is the digest, then spaces and the file name, so the text before the first
  // space is the digest.
  return std::string(line).substr(0, std::string(line).find(' '));
}

// The high half comes first and both halves are padded to 16 digits, as xxhsum prints them. High 1
// and low 2 give fifteen zeros, 1, fifteen zeros, 2; unpadded, any digest with leading zeros would
// fail to match.
std::string hex128(uint64_t high, uint64_t low) { return fmt::format("{:016x}{:016x}", high, low); }
std::string hex64(uint64_t v) { return fmt::format("{:016x}", v); }

class TextureSourceHashes : public ::testing::Test {
 protected:
  void SetUp() override {
    zezedo::gx::clear_source_key_cache();
    zezedo::g_config = {};
    zezedo::g_config.logLevel = ZEZEDO_LOG_FATAL;  // short-buffer errors are expected here
  }
  // The configuration is global, so the quiet log level would otherwise carry over into later
  // tests.
  void TearDown() override { zezedo::g_config = {}; }
};

TEST(TextureSourceSize, PaddedTilesAndLevels) {
  struct Case {
    uint32_t format, width, height, mips;
    uint64_t bytes;
  };
  // GX formats round each level up to whole tiles: I8 3x3 fills one 8x4 tile, 32 bytes, and C4 9x1
  // needs two 8x8 tiles, 64 bytes. IA8 8x8 takes 128 bytes, then one 32-byte tile for each of 4x4,
  // 2x2 and 1x1. R8_PC is not padded: 5x3 is 15 bytes and the next level, 2x1, is 2. An unknown
  // format, a zero dimension or zero levels gives 0.
  const Case cases[] = {
      {GX_TF_CMPR, 16, 16, 1, 128},
      {GX_TF_RGBA8, 4, 4, 1, 64},
      {GX_TF_I8, 3, 3, 1, 32},
      {GX_TF_IA8, 8, 8, 4, 128 + 32 + 32 + 32},
      {GX_TF_BC1_PC, 8, 8, 1, 32},
      {7, 8, 8, 1, 0},
      {GX_TF_I4, 0, 8, 1, 0},
      {GX_TF_I4, 8, 8, 0, 0},
      {GX_TF_C4, 9, 1, 1, 64},
      {GX_TF_C14X2, 5, 5, 1, 128},
      {GX_TF_R8_PC, 5, 3, 2, 15 + 2},
      {GX_TF_RG8_PC, 4, 4, 1, 32},
      {GX_TF_RGBA8_PC, 2, 2, 2, 16 + 4},
      {GX_TF_RGBA8, 1024, 1024, 11,
       4 * (1024 * 1024 + 512 * 512 + 256 * 256 + 128 * 128 + 64 * 64 + 32 * 32 + 16 * 16 + 8 * 8 + 16 + 16 + 16)},
      // Levels past 1x1 are one tile each.
      {GX_TF_I8, 1, 1, 1000000, 32000000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(texture_source_size(c.format, c.width, c.height, c.mips), c.bytes)
        << "format " << c.format << " " << c.width << "x" << c.height << " mips " << c.mips;
  EXPECT_EQ(zezedo::gx::texture::tlut_source_size(256), 512u);
}

TEST(SolidSmallTexture, OneRepeatedTexelIncludingPadding) {
  Bytes rgb5a3(32);
  for (size_t i = 0; i < 32; i += 2) rgb5a3[i] = 0x7C, rgb5a3[i + 1] = 0x1F;
  EXPECT_TRUE(solid_small_texture(source(rgb5a3, GX_TF_RGB5A3, 4, 4)));
  Bytes changed = rgb5a3;
  // Byte 17 is the second byte of texel 8, so a single differing texel is enough to refuse.
  changed[17] = 0x1E;
  EXPECT_FALSE(solid_small_texture(source(changed, GX_TF_RGB5A3, 4, 4)));

  const Bytes grey(128, 0x80);
  EXPECT_TRUE(solid_small_texture(source(grey, GX_TF_I8, 8, 8)));
  // 16x8 needs exactly the 128 bytes held, so the refusal comes from the texel count and not from
  // missing data.
  EXPECT_FALSE(solid_small_texture(source(grey, GX_TF_I8, 16, 8)));  // 128 texels
  EXPECT_FALSE(solid_small_texture(source(grey, GX_TF_I4, 8, 8)));   // no single-colour rule
  TextureSource low = source(grey, GX_TF_I8, 8, 8);
  // Nothing is stored at this made-up address, so it has to be refused before any read.
  low.data = reinterpret_cast<const uint8_t*>(uintptr_t{0x8000});
  EXPECT_FALSE(solid_small_texture(low));
  // Bytes the caller does not hold are never taken as repeating.
  EXPECT_FALSE(solid_small_texture(source(Bytes(31, 0x80), GX_TF_I8, 8, 4)));

  // RGBA8: the AR half repeats one pair, the GB half another.
  Bytes rgba8(64);
  // A 4x4 RGBA8 tile is 64 bytes, 32 of AR pairs followed by 32 of GB pairs. Each pass writes one
  // pair into both halves.
  for (size_t i = 0; i < 32; i += 2) rgba8[i] = 0xFF, rgba8[i + 1] = 0x10, rgba8[32 + i] = 0x20, rgba8[33 + i] = 0x30;
  EXPECT_TRUE(solid_small_texture(source(rgba8, GX_TF_RGBA8, 4, 4)));
  // Byte 40 lies in the GB half, so comparing the first 32 bytes alone would miss it.
  rgba8[40] = 0x21;
  EXPECT_FALSE(solid_small_texture(source(rgba8, GX_TF_RGBA8, 4, 4)));
}

// The keys as xxhsum computes them over the same bytes: XXH3-128 of every
// level and of the whole palette, XXH64 of the base level and of the palette
// range the indices use.
TEST_F(TextureSourceHashes, KeysAgreeWithXxhsum) {
  const Bytes texture = randomBytes(texture_source_size(GX_TF_C8, 16, 8, 3), 1);  // 128 + 32 + 32
  Bytes indexed = texture;
  // The narrow span makes the used palette range smaller than the palette, so the two palette
  // digests cover different bytes. The range expected below needs both 5 and 11 to occur in the
  // base level.
  for (auto& b : indexed) b = uint8_t(5 + b % 7);  // indices 5 to 11
  const Bytes palette = randomBytes(2 * 16, 2);
  const PaletteSource tlut{palette.data(), palette.size(), GX_TL_RGB5A3, 16};
  const auto h = hash_texture_source(source(indexed, GX_TF_C8, 16, 8, 3), &tlut, true);
  EXPECT_EQ(hex128(h.content.hashHigh, h.content.hashLow), xxhsum("-H2", indexed.data(), indexed.size()));
  EXPECT_EQ(hex128(h.content.tlutHashHigh, h.content.tlutHashLow), xxhsum("-H2", palette.data(), palette.size()));
  EXPECT_EQ(h.content.tlutFormat, GX_TL_RGB5A3);
  EXPECT_EQ(h.content.tlutEntries, 16u);
  // 192 + 32 = 224: bytes hashed again for the source key are not counted.
  EXPECT_EQ(h.hashedBytes, indexed.size() + palette.size());
  // The lines below dereference the key, so the test must stop here if there is none.
  ASSERT_TRUE(h.sourceKey);
  EXPECT_EQ(hex64(h.sourceKey->textureHash), xxhsum("-H1", indexed.data(), 128));
  // Entries are two bytes: index 5 starts at byte 10, and the 7 entries from 5 to 11 take 14
  // bytes.
  EXPECT_EQ(hex64(h.sourceKey->tlutHash), xxhsum("-H1", palette.data() + 10, 14));
  EXPECT_TRUE(h.sourceKey->hasTlut);
  EXPECT_EQ(h.sourceKey->width, 16u);
  EXPECT_EQ(h.sourceKey->format, GX_TF_C8);

  const Bytes direct = randomBytes(texture_source_size(GX_TF_RGB5A3, 8, 8, 1), 3);
  const auto d = hash_texture_source(source(direct, GX_TF_RGB5A3, 8, 8), nullptr, false);
  EXPECT_EQ(hex128(d.content.hashHigh, d.content.hashLow), xxhsum("-H2", direct.data(), direct.size()));
  // The OR is zero only if all four palette fields are zero.
  EXPECT_EQ(d.content.tlutHashLow | d.content.tlutHashHigh | d.content.tlutFormat | d.content.tlutEntries, 0u);
  EXPECT_FALSE(d.sourceKey);
}

TEST_F(TextureSourceHashes, SameBytesDifferentSizeOrFormatGetTheirOwnSourceKeys) {
  // 64 bytes are an 8x8 I8, a 16x4 I8, an 8x8 C8 and a 4x4 RGBA8 alike.
  const Bytes bytes = randomBytes(64, 4);
  const auto i8 = hash_texture_source(source(bytes, GX_TF_I8, 8, 8), nullptr, true);
  const auto wide = hash_texture_source(source(bytes, GX_TF_I8, 16, 4), nullptr, true);
  const auto c8 = hash_texture_source(source(bytes, GX_TF_C8, 8, 8), nullptr, true);
  const auto rgba8 = hash_texture_source(source(bytes, GX_TF_RGBA8, 4, 4), nullptr, true);
  // The content hash covers bytes alone; size and format are separate fields of the key.
  EXPECT_EQ(i8.content.hashLow, rgba8.content.hashLow);
  EXPECT_EQ(zezedo::gx::source_key_cache_size(), 4u);
  EXPECT_EQ(i8.sourceKey->format, GX_TF_I8);
  EXPECT_EQ(wide.sourceKey->width, 16u);
  EXPECT_EQ(wide.sourceKey->height, 4u);
  EXPECT_EQ(c8.sourceKey->format, GX_TF_C8);
  // No palette was passed, so hasTlut follows the indexed format, not the pointer.
  EXPECT_TRUE(c8.sourceKey->hasTlut);
  EXPECT_FALSE(i8.sourceKey->hasTlut);
  EXPECT_EQ(rgba8.sourceKey->format, GX_TF_RGBA8);
  EXPECT_FALSE(i8.sourceKey == *rgba8.sourceKey);
  // The same texture again is a hit with the same key.
  const auto again = hash_texture_source(source(bytes, GX_TF_I8, 16, 4), nullptr, true);
  EXPECT_EQ(*again.sourceKey, *wide.sourceKey);
  EXPECT_EQ(zezedo::gx::source_key_cache_size(), 4u);
  // Two objects elsewhere with the same bytes share the content key.
  const Bytes copy = bytes;
  EXPECT_EQ(hash_texture_source(source(copy, GX_TF_I8, 8, 8), nullptr, true).content, i8.content);
}

TEST_F(TextureSourceHashes, PaletteRangeMustFitThePalette) {
  Bytes indices(texture_source_size(GX_TF_C8, 8, 4, 1), 3);
  indices[5] = 7;  // indices 3 to 7: bytes 6 to 15 of the palette
  const Bytes palette = randomBytes(2 * 8, 5);
  const PaletteSource six{palette.data(), palette.size(), GX_TL_IA8, 6};
  const PaletteSource eight{palette.data(), palette.size(), GX_TL_IA8, 8};
  // Index 7 needs eight entries. The buffer holds them, but the palette declares six, so the range
  // hash is 0.
  EXPECT_EQ(hash_texture_source(source(indices, GX_TF_C8, 8, 4), &six, true).sourceKey->tlutHash, 0u);
  EXPECT_EQ(hex64(hash_texture_source(source(indices, GX_TF_C8, 8, 4), &eight, true).sourceKey->tlutHash),
            xxhsum("-H1", palette.data() + 6, 10));
  // A palette buffer shorter than its entry count names no range past it.
  const PaletteSource claimsMore{palette.data(), 12, GX_TL_IA8, 8};
  const auto cut = hash_texture_source(source(indices, GX_TF_C8, 8, 4), &claimsMore, true);
  EXPECT_EQ(cut.sourceKey->tlutHash, 0u);
  // The content hash still covers the 12 bytes held, not the 16 that eight entries would take.
  EXPECT_EQ(hex128(cut.content.tlutHashHigh, cut.content.tlutHashLow), xxhsum("-H2", palette.data(), 12));
}

TEST_F(TextureSourceHashes, CacheEmptiesAtItsLimit) {
  Bytes bytes(32, 0);
  for (uint32_t i = 0; i < zezedo::gx::kSourceKeyCacheLimit; ++i) {
    // Writing the counter into the first four bytes makes every texture distinct, so each call
    // adds one entry.
    std::memcpy(bytes.data(), &i, 4);
    hash_texture_source(source(bytes, GX_TF_I8, 8, 4), nullptr, true);
  }
  EXPECT_EQ(zezedo::gx::source_key_cache_size(), zezedo::gx::kSourceKeyCacheLimit);
  // Byte 31 is outside the counter, so this content cannot match an entry already cached.
  bytes[31] = 1;
  hash_texture_source(source(bytes, GX_TF_I8, 8, 4), nullptr, true);
  // The full cache is emptied before the new key goes in, leaving 1 and not the limit plus one.
  EXPECT_EQ(zezedo::gx::source_key_cache_size(), 1u);
  // Without a source key nothing is cached.
  bytes[30] = 1;
  hash_texture_source(source(bytes, GX_TF_I8, 8, 4), nullptr, false);
  EXPECT_EQ(zezedo::gx::source_key_cache_size(), 1u);
}

// Exactly sized heap buffers, so a read past them shows under AddressSanitizer.
TEST_F(TextureSourceHashes, ShortBuffersAreHashedAsFarAsTheyGo) {
  const Bytes full = randomBytes(texture_source_size(GX_TF_RGBA8, 8, 8, 2), 6);  // 256 + 64
  const Bytes part(full.begin(), full.begin() + 100);
  const auto h = hash_texture_source(source(part, GX_TF_RGBA8, 8, 8, 2), nullptr, true);
  EXPECT_EQ(hex128(h.content.hashHigh, h.content.hashLow), xxhsum("-H2", part.data(), part.size()));
  // The base level should be 256 bytes, but both hashes stop at the 100 held.
  EXPECT_EQ(hex64(h.sourceKey->textureHash), xxhsum("-H1", part.data(), part.size()));
  EXPECT_EQ(h.hashedBytes, 100u);
  // The level count stays as described, even though the data ends within the first level.
  EXPECT_EQ(h.content.mipCount, 2u);

  // No data below the first 64 KiB.
  TextureSource low = source(full, GX_TF_RGBA8, 8, 8, 2);
  low.data = reinterpret_cast<const uint8_t*>(uintptr_t{0x100});
  const auto none = hash_texture_source(low, nullptr, true);
  EXPECT_EQ(none.hashedBytes, 0u);
  EXPECT_EQ(hex128(none.content.hashHigh, none.content.hashLow), xxhsum("-H2", nullptr, 0));
}

TEST(TextureContentKeyHash, EveryFieldTakesPart) {
  using Key = zezedo::gx::TextureContentKey;
  const Key base{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const zezedo::gx::TextureContentKeyHash hash;
  // Lambdas without captures convert to function pointers, so one array holds them all. A field
  // added to the key needs its own entry here, or it goes untested.
  void (*const flips[])(Key&) = {
      [](Key& k) { k.hashLow ^= 1; },     [](Key& k) { k.hashHigh ^= 1; },     [](Key& k) { k.width ^= 1; },
      [](Key& k) { k.height ^= 1; },      [](Key& k) { k.format ^= 1; },       [](Key& k) { k.mipCount ^= 1; },
      [](Key& k) { k.tlutHashLow ^= 1; }, [](Key& k) { k.tlutHashHigh ^= 1; }, [](Key& k) { k.tlutFormat ^= 1; },
      [](Key& k) { k.tlutEntries ^= 1; },
  };
  for (size_t field = 0; field < std::size(flips); ++field) {
    // A fresh copy each time keeps the difference to one field.
    Key key = base;
    flips[field](key);
    EXPECT_FALSE(key == base) << field;
    EXPECT_NE(hash(key), hash(base)) << field;
  }
}

}  // namespace
