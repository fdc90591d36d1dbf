/*
 * Hashes texels and palettes into the keys used by the caches and the pack lookup. The content key
 * covers the bytes at hand of all mip levels and the whole palette. The optional source key covers
 * the base level and only the palette range its indices reach. hash_texture_source remembers the
 * texel part of source keys under the content hash, so a repeated texture skips the second hash
 * and the index scan. That cache is a plain map without a lock.
 */
#include "zezedo/lib/gx/texture/texture_source.hpp"

#include <xxhash.h>

#include <algorithm>
#include <unordered_map>

#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gfx/decode/gx_tex_format.hpp"
#include "zezedo/lib/gfx/decode/texture_convert.hpp"

namespace zezedo::gx {
namespace {

constexpr Module Log{"zezedo::gx"};

constexpr uintptr_t kNoDataBelow = 0x10000;

constexpr uint64_t mix(uint64_t h, uint64_t v) {
  // splitmix64's finaliser over the running value and the next field.
  uint64_t z = h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The bytes a source offers: none below the no-data address.
const uint8_t* usableData(const uint8_t* data) {
  return reinterpret_cast<uintptr_t>(data) < kNoDataBelow ? nullptr : data;
}
uint64_t usableLength(const uint8_t* data, uint64_t length) { return usableData(data) ? length : 0; }

// Keyed by everything the cached key and index range are derived from, so
// two textures with the same bytes but another size or format never share
// an entry.
struct SourceKeyCacheKey {
  uint64_t hashLow, hashHigh;
  uint32_t width, height, format, mips;
  bool operator==(const SourceKeyCacheKey&) const = default;
};
struct SourceKeyCacheKeyHash {
  size_t operator()(const SourceKeyCacheKey& k) const {
    uint64_t h = mix(mix(0, k.hashLow), k.hashHigh);
    h = mix(h, uint64_t(k.width) << 32 | k.height);
    return mix(h, uint64_t(k.format) << 32 | k.mips);
  }
};
struct SourceKeyCacheEntry {
  // Stored without the palette part because the same texels can be drawn with different palettes.
  // hash_texture_source fills it in on its own copy.
  zezedo::texture::TextureSourceKey key;  // tlutHash 0
  uint32_t minIndex = 0xFFFFFFFF;
  uint32_t maxIndex = 0;
};

// Used only from the decoding context.
std::unordered_map<SourceKeyCacheKey, SourceKeyCacheEntry, SourceKeyCacheKeyHash> s_sourceKeyCache;

RepeatLimit s_shortTexture{16};
RepeatLimit s_shortPalette{16};

// Starts inverted, with min above max, which is how empty() recognises that nothing was added. The
// first add sets both ends to the same value.
struct IndexRange {
  uint32_t min = 0xFFFFFFFF;
  uint32_t max = 0;
  void add(uint32_t v) {
    min = std::min(min, v);
    max = std::max(max, v);
  }
  bool empty() const { return min > max; }
};

// Direct-colour formats match no branch and return an empty range, which later keeps their palette
// hash at 0.
IndexRange indexRange(uint32_t format, const uint8_t* data, uint64_t bytes) {
  IndexRange range;
  if (format == GX_TF_C4) {
    for (uint64_t i = 0; i < bytes; ++i) {
      // Each C4 byte holds two indices: 0x3A adds 3 and 10.
      range.add(data[i] >> 4);
      range.add(data[i] & 0xF);
    }
  } else if (format == GX_TF_C8) {
    for (uint64_t i = 0; i < bytes; ++i) range.add(data[i]);
  } else if (format == GX_TF_C14X2) {
    // Indices are big-endian pairs whose top two bits are not part of the index: bytes C1 05 give
    // 0x0105, or 261. An odd last byte is ignored.
    for (uint64_t i = 0; i + 2 <= bytes; i += 2) range.add((uint32_t(data[i]) << 8 | data[i + 1]) & 0x3FFF);
  }
  return range;
}

SourceKeyCacheEntry computeSourceKey(const texture::TextureSource& t, uint64_t have) {
  // Only the base level counts, cut to the bytes at hand, so the mip levels do not affect the
  // source key.
  const uint64_t base = std::min(texture::texture_source_size(t.format, t.width, t.height, 1), have);
  SourceKeyCacheEntry entry;
  entry.key = {XXH64(t.data, base, 0), 0, t.width, t.height, t.format, gfx::is_color_index_format(t.format)};
  const IndexRange range = indexRange(t.format, t.data, base);
  entry.minIndex = range.min;
  entry.maxIndex = range.max;
  return entry;
}

}  // namespace

size_t TextureContentKeyHash::operator()(const TextureContentKey& k) const {
  uint64_t h = mix(mix(0, k.hashLow), k.hashHigh);
  // Width and height fill separate halves of one word, so 64x32 and 32x64 feed different values
  // into the hash.
  h = mix(h, uint64_t(k.width) << 32 | k.height);
  h = mix(h, uint64_t(k.format) << 32 | k.mipCount);
  h = mix(mix(h, k.tlutHashLow), k.tlutHashHigh);
  return mix(h, uint64_t(k.tlutFormat) << 16 | k.tlutEntries);
}

TextureSourceHash hash_texture_source(const texture::TextureSource& t, const texture::PaletteSource* palette,
                                      bool build) {
  TextureSourceHash out;
  const uint64_t need = texture::texture_source_size(t.format, t.width, t.height, t.mips);
  // All later reads of the texels stay within this length. It is 0 when the address is below the
  // no-data limit.
  const uint64_t have = std::min(need, usableLength(t.data, t.length));
  if (have < need && s_shortTexture.allow())
    Log.error("hash_texture_source: a {}x{} {} texture with {} levels needs {} bytes, got {}; hashing what is there",
              t.width, t.height, GXTexFmt(t.format), t.mips, need, have);
  const XXH128_hash_t content = XXH3_128bits(have ? t.data : nullptr, have);
  out.content = {content.low64, content.high64, t.width, t.height, t.format, t.mips, 0, 0, 0, 0};
  out.hashedBytes = have;

  SourceKeyCacheEntry source;
  if (build) {
    // The content hash is already computed at this point, so a lookup costs no further pass over
    // the texels.
    const SourceKeyCacheKey cacheKey{content.low64, content.high64, t.width, t.height, t.format, t.mips};
    if (auto hit = s_sourceKeyCache.find(cacheKey); hit != s_sourceKeyCache.end()) {
      source = hit->second;
    } else {
      source = computeSourceKey(t, have);
      // The whole cache is emptied at the limit instead of tracking use. Entries can be
      // recomputed, so this costs time but changes no result.
      if (s_sourceKeyCache.size() >= kSourceKeyCacheLimit) s_sourceKeyCache.clear();
      s_sourceKeyCache.emplace(cacheKey, source);
    }
  }

  if (palette) {
    const uint64_t paletteNeed = texture::tlut_source_size(palette->entries);
    const uint64_t paletteHave = std::min(paletteNeed, usableLength(palette->data, palette->length));
    if (paletteHave < paletteNeed && s_shortPalette.allow())
      Log.error("hash_texture_source: a palette of {} entries needs {} bytes, got {}; hashing what is there",
                palette->entries, paletteNeed, paletteHave);
    const XXH128_hash_t tlut = XXH3_128bits(paletteHave ? palette->data : nullptr, paletteHave);
    out.content.tlutHashLow = tlut.low64;
    out.content.tlutHashHigh = tlut.high64;
    out.content.tlutFormat = palette->format;
    out.content.tlutEntries = palette->entries;
    out.hashedBytes += paletteHave;
    // Indices 3 to 10 give offset 6 and length 16, so 22 palette bytes must be present. A 16-entry
    // palette has 32 and passes; one of 10 entries has 20, and the palette hash stays 0.
    if (build && source.minIndex <= source.maxIndex) {
      const uint64_t offset = uint64_t(source.minIndex) * 2;
      const uint64_t length = (uint64_t(source.maxIndex) - source.minIndex + 1) * 2;
      // Only a range inside the palette, and inside the bytes at hand, names it.
      if (offset + length <= paletteHave) source.key.tlutHash = XXH64(palette->data + offset, length, 0);
    }
  }
  if (build) out.sourceKey = source.key;
  return out;
}

void clear_source_key_cache() { s_sourceKeyCache.clear(); }
size_t source_key_cache_size() { return s_sourceKeyCache.size(); }

}  // namespace zezedo::gx

namespace zezedo::gx::texture {

uint64_t texture_source_size(uint32_t format, uint32_t width, uint32_t height, uint32_t mips) {
  return gfx::gx_source_size(format, width, height, mips);
}

uint64_t tlut_source_size(uint16_t entries) { return uint64_t(entries) * 2; }

bool solid_small_texture(const TextureSource& t) {
  const uint8_t* data = usableData(t.data);
  // Eight by eight texels is the largest area accepted; 16x8 is already refused.
  if (!data || uint64_t(t.width) * t.height > 64) return false;
  const uint64_t n = texture_source_size(t.format, t.width, t.height, 1);
  // Bytes the caller does not hold cannot be shown to repeat.
  if (n > t.length) return false;
  // Compares each byte with the one it should repeat, as named by sameAs, and stops at the first
  // difference.
  auto repeats = [&](auto sameAs) {
    for (uint64_t i = 0; i < n; ++i)
      if (data[i] != data[sameAs(i)]) return false;
    return true;
  };
  switch (t.format) {
    case GX_TF_I8:
    case GX_TF_IA4:
      // One byte per texel, so all bytes must equal the first.
      return n >= 1 && repeats([](uint64_t) { return 0; });
    case GX_TF_IA8:
    case GX_TF_RGB565:
    case GX_TF_RGB5A3:
      // Two bytes per texel: even bytes are compared with byte 0 and odd ones with byte 1.
      return n >= 2 && repeats([](uint64_t i) { return i % 2; });
    // Within each tile the AR half repeats the first A, R pair and the GB
    // half the first G, B pair.
    case GX_TF_RGBA8:
      // A tile has 32 AR bytes, then 32 GB bytes. The mask keeps the half and the odd or even
      // position: byte 37 is compared with 33, and byte 70, in the second tile, with 0.
      return n != 0 && n % 64 == 0 && repeats([](uint64_t i) { return i & 0x21; });
  }
  // Formats not listed, such as the four-bit and colour-index ones, are reported as not solid even
  // if their bytes repeat.
  return false;
}

}  // namespace zezedo::gx::texture
