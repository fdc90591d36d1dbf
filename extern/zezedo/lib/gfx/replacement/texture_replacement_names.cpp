// Pack file names in Dolphin's scheme and the keys textures are found by.
#include <xxhash.h>

#include <fmt/format.h>

#include "zezedo/lib/gfx/replacement/texture_replacement_internal.hpp"

namespace zezedo::texture {

namespace {

// usable() takes an address below this, null included, as no texel data, so such a texture is not
// read or hashed.
constexpr uintptr_t kNoDataBelow = 0x10000;

// Folds v into the running hash in a way that depends on order, so swapping a texture hash and a
// palette hash generally gives another result.
uint64_t mix(uint64_t h, uint64_t v) {
  uint64_t z = h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool usable(const void* data) { return reinterpret_cast<uintptr_t>(data) >= kNoDataBelow; }

}  // namespace

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

size_t SourceKeyHash::operator()(const TextureSourceKey& k) const {
  uint64_t h = mix(mix(0x51, k.textureHash), k.tlutHash);
  // Width and height share one word without overlapping, and the shift below leaves the lowest bit
  // for the palette flag: format 9 with a palette becomes 19.
  h = mix(h, uint64_t(k.width) << 32 | k.height);
  return mix(h, uint64_t(k.format) << 1 | (k.hasTlut ? 1 : 0));
}

size_t ReplacementKeyHash::operator()(const ReplacementKey& key) const {
  if (const auto* p = std::get_if<TexturePointerKey>(&key))
    return mix(0x9A, reinterpret_cast<uintptr_t>(p->data));
  return mix(0x5C, SourceKeyHash{}(std::get<TextureSourceKey>(key)));
}

std::optional<uint64_t> parse_hex(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    uint64_t digit;
    if (c >= '0' && c <= '9') digit = uint64_t(c - '0');
    else if (c >= 'a' && c <= 'f') digit = uint64_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = uint64_t(c - 'A' + 10);
    else return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

std::optional<uint32_t> parse_u32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + uint64_t(c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow on a long text: 4294967295
    // passes, 4294967296 does not.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return uint32_t(value);
}

// Reads tex1, the size, an optional m, the texture hash, an optional palette hash and the format;
// a name without a palette hash may end in arb. m and arb are not kept, so names that differ in
// them alone give equal keys. tex1_64x32_m_ab_$_9.png gives 64 by 32, hash 0xab, a wildcard
// palette and format 9.
std::optional<TextureSourceKey> parse_replacement_filename(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view extension = name.substr(dot);
  if (!equals_ignore_case(extension, ".dds") && !equals_ignore_case(extension, ".png")) return std::nullopt;
  const std::string_view stem = name.substr(0, dot);
  if (stem.size() < 5 || stem.substr(0, 5) != "tex1_") return std::nullopt;

  std::string_view pieces[6];
  size_t count = 0;
  for (size_t start = 0;;) {
    const size_t end = stem.find('_', start);
    // Tested before the write, so a seventh piece is refused rather than stored past the array.
    if (count == 6) return std::nullopt;
    pieces[count++] = stem.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (count < 4) return std::nullopt;

  const std::string_view size = pieces[1];
  const size_t x = size.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = parse_u32(size.substr(0, x));
  const auto height = parse_u32(size.substr(x + 1));
  if (!width || !height) return std::nullopt;

  // From the hash on, two pieces are hash and format; three are hash, palette hash and format, or
  // hash, format and arb.
  const size_t hashIndex = pieces[2] == "m" ? 3 : 2;
  size_t rest = count - hashIndex;
  if (rest != 2 && rest != 3) return std::nullopt;

  TextureSourceKey key;
  key.width = *width;
  key.height = *height;
  if (pieces[hashIndex] == "$") {
    key.textureHash = kTextureWildcard;
  } else {
    const auto hash = parse_hex(pieces[hashIndex]);
    if (!hash) return std::nullopt;
    key.textureHash = *hash;
  }

  size_t last = count - 1;
  if (pieces[last] == "arb") {
    --last;
    --rest;
    // The hash alone before "_arb" names no format.
    if (rest < 2) return std::nullopt;
  }
  const auto format = parse_u32(pieces[last]);
  if (!format) return std::nullopt;
  key.format = *format;

  if (rest == 3) {
    const std::string_view tlut = pieces[hashIndex + 1];
    if (tlut == "$") {
      key.tlutHash = kTlutWildcard;
    } else {
      const auto hash = parse_hex(tlut);
      if (!hash) return std::nullopt;
      key.tlutHash = *hash;
    }
    key.hasTlut = true;
  }
  return key;
}

// The explicit fields win. Where one is unset, the packed image0 word gives width and height as
// ten-bit values less one, or a four-bit format: 0x907C3F is 64 by 32 in format 9. With image0
// unset as well, the size becomes 0.
TextureShape texture_shape(const gx::GXTexObj_& t) {
  TextureShape shape;
  shape.width = t.width != 0 ? t.width : (t.image0 == 0xFFFFFFFF ? 0 : (t.image0 & 0x3FF) + 1);
  shape.height = t.height != 0 ? t.height : (t.image0 == 0xFFFFFFFF ? 0 : ((t.image0 >> 10) & 0x3FF) + 1);
  shape.format = t.fmt != 0xFFFFFFFF ? t.fmt : (t.image0 >> 20) & 0xF;
  return shape;
}

uint32_t texture_base_level_size(const gx::GXTexObj_& t) {
  const TextureShape s = texture_shape(t);
  switch (s.format) {
    case GX_TF_R8_PC:
      return s.width * s.height;
    case GX_TF_RG8_PC:
      return s.width * s.height * 2;
    case GX_TF_RGBA8_PC:
      return s.width * s.height * 4;
    case GX_TF_BC1_PC:
      // BC1 stores each 4x4 block in 8 bytes, and the mask rounds the width up to whole blocks:
      // width 5 gives 16 bytes a row, height 5 gives two rows, 32 bytes in all.
      return ((2 * s.width + 6) & ~7u) * ((s.height + 3) / 4);
    default:
      // The console's buffer-size rule takes 16-bit sizes.
      return uint32_t(gfx::gx_source_size(s.format, s.width & 0xFFFF, s.height & 0xFFFF, 1));
  }
}

// Hashes only the palette entries between the lowest and highest index in the texels, so a change
// outside that range keeps the key. C4 bytes 0x25 0x31 hold indices 2, 5, 3 and 1: the hash starts
// at byte 2 and covers 10 bytes. There is no value for other formats, or when the texels or
// palette are absent or too short.
std::optional<uint64_t> compute_referenced_tlut_hash(const gx::GXTexObj_& t, const void* tlut, uint64_t tlutBytes) {
  const TextureShape s = texture_shape(t);
  if (!gfx::is_color_index_format(s.format)) return std::nullopt;
  const uint32_t size = texture_base_level_size(t);
  if (!usable(t.data) || size == 0 || tlut == nullptr || tlutBytes == 0) return std::nullopt;
  const auto* texels = static_cast<const uint8_t*>(t.data);
  uint32_t lo = 0xFFFFFFFF, hi = 0;
  auto add = [&](uint32_t v) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  if (s.format == GX_TF_C4) {
    for (uint32_t i = 0; i < size; ++i) {
      add(texels[i] >> 4);
      add(texels[i] & 0xF);
    }
  } else if (s.format == GX_TF_C8) {
    for (uint32_t i = 0; i < size; ++i) add(texels[i]);
  } else {
    // Indices are big-endian 16-bit values with 14 used bits: bytes 0x81 0x02 give 0x0102. Testing
    // i + 1 keeps an odd last byte from starting a pair.
    for (uint32_t i = 0; i + 1 < size; i += 2) add((uint32_t(texels[i]) << 8 | texels[i + 1]) & 0x3FFF);
  }
  // lo > hi means that no index was read. The palette must reach the highest index: index 5 needs
  // 12 bytes.
  if (lo > hi || tlutBytes < (uint64_t(hi) + 1) * 2) return std::nullopt;
  return XXH64(static_cast<const uint8_t*>(tlut) + uint64_t(lo) * 2, (uint64_t(hi) - lo + 1) * 2, 0);
}

// Unusable data leaves textureHash at its initial value, and a palette that cannot be hashed gives
// 0, while hasTlut still follows the format.
TextureSourceKey build_source_key(const gx::GXTexObj_& t, const void* tlutData, uint64_t tlutBytes) {
  const TextureShape s = texture_shape(t);
  TextureSourceKey key;
  key.width = s.width;
  key.height = s.height;
  key.format = s.format;
  key.hasTlut = gfx::is_color_index_format(s.format);
  const uint32_t size = texture_base_level_size(t);
  if (usable(t.data) && size != 0) key.textureHash = XXH64(t.data, size, 0);
  if (key.hasTlut && tlutData) key.tlutHash = compute_referenced_tlut_hash(t, tlutData, tlutBytes).value_or(0);
  return key;
}

// Takes the palette from the slot that the texture names in the global state, so the key depends
// on what is loaded there at the time of the call. An index over 19 or an empty slot gives a key
// without a computed palette hash.
TextureSourceKey build_source_key(const gx::GXTexObj_& t) {
  const TextureShape s = texture_shape(t);
  if (gfx::is_color_index_format(s.format) && t.tlut <= 19) {
    const auto& slot = gx::g_gxState.tluts[t.tlut];
    if (slot.data) return build_source_key(t, slot.data, uint64_t(slot.count) * 2);
  }
  return build_source_key(t, nullptr, 0);
}

// Writes hashes as 16 digits and wildcards as $, as in pack names, so a logged key can be compared
// with file names.
std::string format_source_key_for_log(const TextureSourceKey& key) {
  const std::string tex = key.textureHash == kTextureWildcard ? "$" : fmt::format("{:016x}", key.textureHash);
  if (!key.hasTlut) return fmt::format("{}x{} tex={} fmt={}", key.width, key.height, tex, key.format);
  const std::string tlut = key.tlutHash == kTlutWildcard ? "$" : fmt::format("{:016x}", key.tlutHash);
  return fmt::format("{}x{} tex={} tlut={} fmt={}", key.width, key.height, tex, tlut, key.format);
}

}  // namespace zezedo::texture

namespace zezedo::gfx::texture_replacement {

// The counterpart of parse_replacement_filename. Hashes are padded to 16 digits: 0xab at 64x32 in
// format 6 becomes tex1_64x32_00000000000000ab_6.dds.
std::string build_texture_replacement_name(const zezedo::texture::TextureSourceKey& key) {
  if (key.hasTlut)
    return fmt::format("tex1_{}x{}_{:016x}_{:016x}_{}.dds", key.width, key.height, key.textureHash, key.tlutHash,
                       key.format);
  return fmt::format("tex1_{}x{}_{:016x}_{}.dds", key.width, key.height, key.textureHash, key.format);
}

std::string build_texture_replacement_name(const gx::GXTexObj_& texture) {
  return build_texture_replacement_name(zezedo::texture::build_source_key(texture));
}

}  // namespace zezedo::gfx::texture_replacement
