/*
 * Turns DDS bytes into a format, size and mip count, then copies the texel data out. Format and
 * mip count are each decided by a resolver and explained by a text function, and check_dds_header
 * runs them in order for the quiet and the reasoned readers alike. Whole pictures pass through
 * admit, which tests the limits and enters the gate before texel memory is taken. The mip-tail
 * readers use neither and compute the byte range of the small levels. Writing produces one RGBA8
 * level behind a fixed header.
 */
#include "zezedo/lib/gfx/replacement/dds_io.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <variant>

#include "zezedo/lib/gfx/decode/texture_format.hpp"
#include "zezedo/lib/host/io.hpp"

namespace zezedo::gfx::dds {

namespace {

constexpr uint32_t kMagic = 0x20534444;  // "DDS "
constexpr uint32_t kHeaderBytes = 128;
constexpr uint32_t kDx10HeaderEnd = 148;

constexpr uint32_t kFlagMipMapCount = 0x20000;
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelRgb = 0x40;
constexpr uint32_t kCapsComplex = 0x8;
constexpr uint32_t kCapsMipMap = 0x400000;
constexpr uint32_t kCaps2CubeMap = 0x200;
constexpr uint32_t kCaps2Volume = 0x200000;

// The first letter goes into the low byte, as le32 reads it from the file: "DX10" becomes
// 0x30315844. The array reference takes four-letter literals, the fifth char being the terminator.
constexpr uint32_t fourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// Reads without a bounds check, so callers first make sure that offset + 4 lies within the span.
// Each byte is widened before its shift, which keeps it out of an int's sign bit.
uint32_t le32(std::span<const uint8_t> bytes, size_t offset) {
  return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
         uint32_t(bytes[offset + 3]) << 24;
}

void put32(uint8_t* out, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[offset + i] = uint8_t(v >> (8 * i));
}

}  // namespace

std::optional<DDSHeader> read_dds_header(std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderBytes) return std::nullopt;
  DDSHeader header;
  uint32_t words[31];
  // The 31 words from offset 4 end at byte 127, just inside the 128 checked above. The copy below
  // needs DDSHeader's fields in the order of the file.
  for (size_t i = 0; i < 31; ++i) words[i] = le32(bytes, 4 + 4 * i);
  std::memcpy(&header, words, sizeof header);
  return header;
}

namespace {

// Why a header breaks the basic rules, or nothing.
const char* header_problem(const DDSHeader& h) {
  if (h.size != 124) return "header size is not 124";
  if (h.pixelFormat.size != 32) return "pixel format size is not 32";
  if (h.width == 0 || h.height == 0) return "width or height is 0";
  if (h.caps2 & (kCaps2CubeMap | kCaps2Volume)) return "cube maps and volume textures are not taken";
  return nullptr;
}

std::string fourcc_text(uint32_t code) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = char(code >> (8 * i));
    text += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return text;
}

// Called only after resolve_dds_layout refused the header, and walks its tests again; what is left
// at the end of the FourCC branch is the DXGI format. A rule added to one must be added to the
// other, or the message names the wrong cause.
std::string layout_problem(std::span<const uint8_t> bytes, const DDSHeader& h) {
  const auto& pf = h.pixelFormat;
  if (pf.flags & kPixelFourCC) {
    if (pf.fourCC != fourcc("DX10")) return fmt::format("unsupported FourCC \"{}\"", fourcc_text(pf.fourCC));
    if (bytes.size() < kDx10HeaderEnd) return "the DX10 header is cut short";
    if (le32(bytes, 132) != 3 || le32(bytes, 140) != 1) return "the DX10 header names no single 2-D texture";
    return fmt::format("unsupported DXGI format {}", le32(bytes, 128));
  }
  return fmt::format("unsupported pixel format (flags {:#x}, {} bits, masks {:#x} {:#x} {:#x} {:#x})", pf.flags,
                     pf.rgbBitCount, pf.rMask, pf.gMask, pf.bMask, pf.aMask);
}

// Likewise explains a refusal by resolve_mip_count: with the flag and both caps present, only a
// count beyond the full chain is left.
std::string mip_count_problem(const DDSHeader& h) {
  if (!(h.flags & kFlagMipMapCount)) return fmt::format("{} levels without the mip-map-count flag", h.mipMapCount);
  if ((h.caps & (kCapsMipMap | kCapsComplex)) != (kCapsMipMap | kCapsComplex))
    return fmt::format("{} levels without the mip-map caps", h.mipMapCount);
  return fmt::format("{} levels, more than the {} of a full chain for {}x{}", h.mipMapCount,
                     max_mip_count(h.width, h.height), h.width, h.height);
}

}  // namespace

bool validate_dds_header(const DDSHeader& h) { return header_problem(h) == nullptr; }

// The switch lists linear codes only, so sRGB codes such as 29 or 99 give nothing, while the ASTC
// range further down takes both kinds.
std::optional<TextureFormat> resolve_dx10_format(uint32_t dxgi) {
  switch (dxgi) {
    case 28:
      return TextureFormat::RGBA8Unorm;
    case 71:
      return TextureFormat::BC1RGBAUnorm;
    case 77:
      return TextureFormat::BC3RGBAUnorm;
    case 83:
      return TextureFormat::BC5RGUnorm;
    case 87:
      return TextureFormat::BGRA8Unorm;
    case 98:
      return TextureFormat::BC7RGBAUnorm;
    default:
      break;
  }
  // ASTC: four DXGI numbers per block size, linear then sRGB.
  if (dxgi >= 134 && dxgi <= 187 && (dxgi - 134) % 4 < 2) {
    // The codes repeat every four, of which the first two are taken. 139 is 5 past 134, so 5 / 4 *
    // 2 + 5 % 4 = 3, the fourth ASTC format. The cast relies on TextureFormat listing these
    // formats without gaps from ASTC4x4Unorm, linear before sRGB.
    const uint32_t index = (dxgi - 134) / 4 * 2 + (dxgi - 134) % 4;
    return TextureFormat(uint32_t(TextureFormat::ASTC4x4Unorm) + index);
  }
  return std::nullopt;
}

std::optional<DDSLayout> resolve_dds_layout(std::span<const uint8_t> bytes, const DDSHeader& h) {
  const auto& pf = h.pixelFormat;
  if (pf.flags & kPixelFourCC) {
    if (pf.fourCC == fourcc("DXT1")) return DDSLayout{TextureFormat::BC1RGBAUnorm, kHeaderBytes};
    if (pf.fourCC == fourcc("DXT5")) return DDSLayout{TextureFormat::BC3RGBAUnorm, kHeaderBytes};
    if (pf.fourCC == fourcc("ATI2")) return DDSLayout{TextureFormat::BC5RGUnorm, kHeaderBytes};
    // The size test comes before the three reads because read_dds_header requires 128 bytes only
    // and these reach up to byte 143.
    if (pf.fourCC != fourcc("DX10") || bytes.size() < kDx10HeaderEnd) return std::nullopt;
    const uint32_t dxgi = le32(bytes, 128);
    const uint32_t dimension = le32(bytes, 132);
    const uint32_t arraySize = le32(bytes, 140);
    if (dimension != 3 || arraySize != 1) return std::nullopt;
    const auto format = resolve_dx10_format(dxgi);
    if (!format) return std::nullopt;
    return DDSLayout{*format, kDx10HeaderEnd};
  }
  // The masks apply to a little-endian word, so red at 0x000000FF is a pixel's first byte, which
  // gives RGBA, and red at 0x00FF0000 its third, which gives BGRA. Pixels without a full alpha
  // byte on top are refused.
  if (!(pf.flags & kPixelRgb) || pf.rgbBitCount != 32 || pf.aMask != 0xFF000000) return std::nullopt;
  if (pf.rMask == 0x000000FF && pf.gMask == 0x0000FF00 && pf.bMask == 0x00FF0000)
    return DDSLayout{TextureFormat::RGBA8Unorm, kHeaderBytes};
  if (pf.rMask == 0x00FF0000 && pf.gMask == 0x0000FF00 && pf.bMask == 0x000000FF)
    return DDSLayout{TextureFormat::BGRA8Unorm, kHeaderBytes};
  return std::nullopt;
}

// Halves both sides, holding each at 1, until both are 1: 256x64 takes 8 halvings and so has 9
// levels.
uint32_t max_mip_count(uint32_t width, uint32_t height) {
  uint32_t count = 1;
  while (width > 1 || height > 1) {
    width = std::max(1u, width / 2);
    height = std::max(1u, height / 2);
    ++count;
  }
  return count;
}

std::optional<uint32_t> resolve_mip_count(const DDSHeader& h) {
  // A count of 0 or 1 means a single level whatever the flags say. More levels need the flag, both
  // caps and a count within the full chain, so 8x8 may claim at most 4.
  if (h.mipMapCount <= 1) return 1;
  if (!(h.flags & kFlagMipMapCount)) return std::nullopt;
  if ((h.caps & (kCapsMipMap | kCapsComplex)) != (kCapsMipMap | kCapsComplex)) return std::nullopt;
  if (h.width <= 1 && h.height <= 1) return std::nullopt;
  if (h.mipMapCount > max_mip_count(h.width, h.height)) return std::nullopt;
  return h.mipMapCount;
}

DDSHeaderCheck check_dds_header(std::span<const uint8_t> bytes) {
  const auto header = read_dds_header(bytes);
  if (!header) return {std::nullopt, fmt::format("{} bytes, shorter than a DDS header", bytes.size())};
  if (le32(bytes, 0) != kMagic) return {std::nullopt, "not a DDS file (no \"DDS \" magic)"};
  if (const char* problem = header_problem(*header)) return {std::nullopt, problem};
  const auto layout = resolve_dds_layout(bytes, *header);
  if (!layout) return {std::nullopt, layout_problem(bytes, *header)};
  const auto mips = resolve_mip_count(*header);
  if (!mips) return {std::nullopt, mip_count_problem(*header)};
  return {ParsedDDS{layout->format, layout->dataOffset, header->width, header->height, *mips}, {}};
}

std::optional<ParsedDDS> parse_dds_header(std::span<const uint8_t> bytes) { return check_dds_header(bytes).parsed; }

namespace {

struct Admitted {
  ParsedDDS dds;
  uint64_t size = 0;  // of the chain
  DecodeGate::Pass memory;
};

PictureRead cut_short(uint64_t have, uint64_t need) {
  return PictureRead::refused(PictureProblem::Data,
                              fmt::format("cut short: {} bytes of texel data where {} are needed", have, need));
}

// The header, the picture's size and the length of the file (`fileBytes`);
// the data is not looked at. A picture that fits then takes its room.
std::variant<Admitted, PictureRead> admit(std::span<const uint8_t> head, uint64_t fileBytes,
                                          const PictureLimits& limits) {
  auto check = check_dds_header(head);
  if (!check.parsed) return PictureRead::refused(PictureProblem::Header, std::move(check.problem));
  const ParsedDDS& dds = *check.parsed;
  // The sides are tested first, with 0 passed as the byte count so that the message can only be
  // about them; the byte limit is tested once the chain's size is known.
  if (dds.width > limits.maxDimension || dds.height > limits.maxDimension)
    return PictureRead::refused(PictureProblem::Size, picture_size_problem(dds.width, dds.height, 0, limits));
  const uint64_t size = calc_texture_size(dds.format, dds.width, dds.height, dds.mipCount);
  if (size == 0) return PictureRead::refused(PictureProblem::Header, "its size gives no data");
  if (auto problem = picture_size_problem(dds.width, dds.height, size, limits); !problem.empty())
    return PictureRead::refused(PictureProblem::Size, std::move(problem));
  // The clamp keeps the subtraction from wrapping. A 1000-byte file with its data at 128 has 872
  // bytes, which must cover the chain; surplus bytes are accepted.
  const uint64_t have = fileBytes - std::min(fileBytes, dds.dataOffset);
  if (have < size) return cut_short(have, size);
  DecodeGate::Pass memory;
  // Entered last, so a refused picture never waits or holds room. The call may block, and an empty
  // pass from it means that the gate is closed.
  if (limits.gate && !(memory = limits.gate->enter(size)))
    return PictureRead::refused(PictureProblem::Stopped, "the loader is stopping");
  return Admitted{dds, size, std::move(memory)};
}

PictureRead texture_of(const ParsedDDS& dds, std::vector<uint8_t> data, DecodeGate::Pass memory) {
  ConvertedTexture out;
  out.format = dds.format;
  out.width = dds.width;
  out.height = dds.height;
  out.mips = dds.mipCount;
  out.data = std::move(data);
  return {std::move(out), PictureProblem::None, {}, 0, 0, std::move(memory)};
}

}  // namespace

PictureRead read_dds_bytes(std::span<const uint8_t> bytes, const PictureLimits& limits) {
  auto admitted = admit(bytes, bytes.size(), limits);
  if (auto* refused = std::get_if<PictureRead>(&admitted)) return std::move(*refused);
  auto& [dds, size, memory] = std::get<Admitted>(admitted);
  const auto first = bytes.begin() + dds.dataOffset;
  return texture_of(dds, std::vector<uint8_t>(first, first + size), std::move(memory));
}

PictureRead read_dds_file(const std::filesystem::path& path, const PictureLimits& limits) {
  io::Stream stream = io::open_file(path, "rb");
  if (!stream) return PictureRead::refused(PictureProblem::Data, "the file cannot be opened");
  const int64_t fileSize = sdl3::GetIOSize(stream.get());
  if (fileSize < 0) return PictureRead::refused(PictureProblem::Data, "the file's size cannot be read");
  uint8_t head[kDx10HeaderEnd] = {};
  // Up to 148 bytes cover both header kinds. Only the bytes truly read go to admit, along with the
  // real file length, so a file of 140 bytes can't pass for one with a DX10 header.
  const size_t headBytes = std::min<uint64_t>(uint64_t(fileSize), kDx10HeaderEnd);
  if (headBytes > 0 && !io::read_at(stream.get(), 0, head, headBytes))
    return PictureRead::refused(PictureProblem::Data, "read failed");
  auto admitted = admit(std::span<const uint8_t>(head, headBytes), uint64_t(fileSize), limits);
  if (auto* refused = std::get_if<PictureRead>(&admitted)) return std::move(*refused);
  auto& [dds, size, memory] = std::get<Admitted>(admitted);
  std::vector<uint8_t> data(size);
  if (!io::read_at(stream.get(), dds.dataOffset, data.data(), data.size()))
    return PictureRead::refused(PictureProblem::Data, "read failed");
  return texture_of(dds, std::move(data), std::move(memory));
}

std::optional<ConvertedTexture> parse_dds_bytes(std::span<const uint8_t> bytes) {
  return read_dds_bytes(bytes, {}).texture;
}

std::optional<ConvertedTexture> load_dds_file(const std::filesystem::path& path) {
  return read_dds_file(path, {}).texture;
}

// The first level that fits decides: 1024x256 with a maximum of 128 gives level 3 at 128x32. If
// that level fails is_block_aligned there is no tail, and smaller levels are not tried. The cap of
// 32 keeps the shifts within the width of uint32_t.
std::optional<uint32_t> mip_tail_start(const ParsedDDS& dds, uint32_t maxDimension) {
  if (maxDimension == 0 || dds.mipCount == 0) return std::nullopt;
  for (uint32_t i = 0; i < dds.mipCount && i < 32; ++i) {
    const uint32_t w = std::max(1u, dds.width >> i);
    const uint32_t h = std::max(1u, dds.height >> i);
    if (w <= maxDimension && h <= maxDimension) {
      if (!is_block_aligned(dds.format, w, h)) return std::nullopt;
      return i;
    }
  }
  return std::nullopt;
}

std::optional<MipTailLayout> mip_tail_layout(const ParsedDDS& dds, uint32_t maxDimension) {
  const auto start = mip_tail_start(dds, maxDimension);
  if (!start) return std::nullopt;
  const uint32_t i = *start;
  // The bytes ahead of the tail are the size of a chain cut to i levels. For a tightly packed
  // 1024x256 RGBA8 chain and i = 3 that is 1048576 + 262144 + 65536 = 1376256, so the tail starts
  // that far behind dataOffset.
  const uint64_t before = i == 0 ? 0 : calc_texture_size(dds.format, dds.width, dds.height, i);
  if (i != 0 && before == 0) return std::nullopt;
  MipTailLayout layout;
  layout.width = std::max(1u, dds.width >> i);
  layout.height = std::max(1u, dds.height >> i);
  layout.mipCount = dds.mipCount - i;
  layout.size = calc_texture_size(dds.format, layout.width, layout.height, layout.mipCount);
  layout.isBaseLevel = i == 0;
  // An unsigned sum that wraps is less than either operand, which is what this test and the one
  // below look for, so offset + size in the result never wraps.
  if (layout.size == 0 || dds.dataOffset + before < before) return std::nullopt;
  layout.offset = dds.dataOffset + before;
  if (layout.offset + layout.size < layout.offset) return std::nullopt;
  return layout;
}

namespace {
DDSMipTail make_tail(const ParsedDDS& dds, const MipTailLayout& layout, std::vector<uint8_t> bytes) {
  DDSMipTail tail;
  tail.texture.format = dds.format;
  tail.texture.width = layout.width;
  tail.texture.height = layout.height;
  tail.texture.mips = layout.mipCount;
  tail.texture.data = std::move(bytes);
  tail.isBaseLevel = layout.isBaseLevel;
  return tail;
}
}  // namespace

std::optional<DDSMipTail> slice_mip_tail(std::span<const uint8_t> bytes, const ParsedDDS& dds,
                                         uint32_t maxDimension) {
  const auto layout = mip_tail_layout(dds, maxDimension);
  // The offset is compared first so that the subtraction cannot wrap.
  if (!layout || bytes.size() < layout->offset || bytes.size() - layout->offset < layout->size)
    return std::nullopt;
  const auto first = bytes.begin() + layout->offset;
  return make_tail(dds, *layout, std::vector<uint8_t>(first, first + layout->size));
}

std::optional<DDSMipTail> parse_dds_mip_tail(std::span<const uint8_t> bytes, uint32_t maxDimension) {
  const auto dds = parse_dds_header(bytes);
  if (!dds) return std::nullopt;
  return slice_mip_tail(bytes, *dds, maxDimension);
}

std::optional<DDSMipTail> load_dds_mip_tail(const std::filesystem::path& path, uint32_t maxDimension) {
  io::Stream stream = io::open_file(path, "rb");
  if (!stream) return std::nullopt;
  const int64_t size = sdl3::GetIOSize(stream.get());
  if (size <= 0) return std::nullopt;
  uint8_t head[kDx10HeaderEnd] = {};
  const size_t headBytes = std::min<uint64_t>(uint64_t(size), kDx10HeaderEnd);
  if (!io::read_at(stream.get(), 0, head, headBytes)) return std::nullopt;
  // The zeroed rest of a short file reads as no DX10 header; the size check
  // below refuses what the file cannot hold.
  const auto dds = parse_dds_header(std::span<const uint8_t>(head, sizeof head));
  if (!dds) return std::nullopt;
  const auto layout = mip_tail_layout(*dds, maxDimension);
  if (!layout || uint64_t(size) < layout->offset || uint64_t(size) - layout->offset < layout->size)
    return std::nullopt;
  std::vector<uint8_t> bytes(layout->size);
  if (!io::read_at(stream.get(), layout->offset, bytes.data(), bytes.size())) return std::nullopt;
  return make_tail(*dds, *layout, std::move(bytes));
}

// Produces what resolve_dds_layout takes as RGBA8Unorm: 0x41 has the RGB bit 0x40 and not the
// FourCC bit 0x4, and the masks match. Pixels must hold width * height * 4 bytes for the file to
// read back whole. Header words not written here stay 0.
std::vector<uint8_t> encode_rgba8_dds(uint32_t width, uint32_t height, std::span<const uint8_t> pixels) {
  std::vector<uint8_t> out(kHeaderBytes + pixels.size(), 0);
  uint8_t* p = out.data();
  put32(p, 0, kMagic);
  put32(p, 4, 124);
  put32(p, 8, 0x100F);
  put32(p, 12, height);
  put32(p, 16, width);
  put32(p, 20, width * 4);
  put32(p, 28, 1);
  put32(p, 76, 32);
  put32(p, 80, 0x41);
  put32(p, 88, 32);
  put32(p, 92, 0x000000FF);
  put32(p, 96, 0x0000FF00);
  put32(p, 100, 0x00FF0000);
  put32(p, 104, 0xFF000000);
  put32(p, 108, 0x1000);
  // An empty span may have a null pointer, which memcpy must not be given even for 0 bytes.
  if (!pixels.empty()) std::memcpy(p + kHeaderBytes, pixels.data(), pixels.size());
  return out;
}

bool write_rgba8_dds(const std::filesystem::path& path, uint32_t width, uint32_t height,
                     std::span<const uint8_t> pixels) {
  const std::vector<uint8_t> bytes = encode_rgba8_dds(width, height, pixels);
  return io::write_file(path, bytes);
}

}  // namespace zezedo::gfx::dds
