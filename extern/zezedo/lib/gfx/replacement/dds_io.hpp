#pragma once
// DirectDraw Surface files: the readers replacement packs need (whole files
// and the small end of a mip chain) and the RGBA8 writer texture dumps use.
// Every reader fails quietly with an empty result; callers report.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zezedo/lib/gfx/decode/gpu_format.hpp"
#include "zezedo/lib/gfx/decode/texture_convert.hpp"
#include "zezedo/lib/gfx/replacement/picture_limits.hpp"

namespace zezedo::gfx::dds {

// The 124 bytes after the magic, little-endian words.
struct DDSHeader {
  uint32_t size, flags, height, width, pitchOrLinearSize, depth, mipMapCount;
  uint32_t reserved1[11];
  struct {
    uint32_t size, flags, fourCC, rgbBitCount, rMask, gMask, bMask, aMask;
  } pixelFormat;
  uint32_t caps, caps2, caps3, caps4, reserved2;
};
static_assert(sizeof(DDSHeader) == 124);

struct ParsedDDS {
  TextureFormat format = TextureFormat::Undefined;
  uint64_t dataOffset = 0;  // 128, or 148 behind a DX10 header
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mipCount = 0;
};

struct MipTailLayout {
  uint64_t offset = 0;  // from the start of the file
  uint64_t size = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mipCount = 0;
  bool isBaseLevel = false;
};

struct DDSMipTail {
  ConvertedTexture texture;
  bool isBaseLevel = false;
};

struct DDSLayout {
  TextureFormat format;
  uint64_t dataOffset;
};

// The header as it sits at offset 4 of `bytes` (at least 128 bytes).
std::optional<DDSHeader> read_dds_header(std::span<const uint8_t> bytes);

bool validate_dds_header(const DDSHeader& header);
std::optional<DDSLayout> resolve_dds_layout(std::span<const uint8_t> bytes, const DDSHeader& header);
std::optional<TextureFormat> resolve_dx10_format(uint32_t dxgiFormat);
std::optional<uint32_t> resolve_mip_count(const DDSHeader& header);
uint32_t max_mip_count(uint32_t width, uint32_t height);

std::optional<ParsedDDS> parse_dds_header(std::span<const uint8_t> bytes);
std::optional<ConvertedTexture> parse_dds_bytes(std::span<const uint8_t> bytes);
std::optional<ConvertedTexture> load_dds_file(const std::filesystem::path& path);

// The same rules, saying which one a refused file breaks.
struct DDSHeaderCheck {
  std::optional<ParsedDDS> parsed;
  std::string problem;  // empty when parsed
};
DDSHeaderCheck check_dds_header(std::span<const uint8_t> bytes);
PictureRead read_dds_bytes(std::span<const uint8_t> bytes, const PictureLimits& limits);
// Reads the header, then only the chain's bytes once it fits the limits.
PictureRead read_dds_file(const std::filesystem::path& path, const PictureLimits& limits);

// The levels from the first whose sizes are both at most `maxDimension`.
std::optional<uint32_t> mip_tail_start(const ParsedDDS& dds, uint32_t maxDimension);
std::optional<MipTailLayout> mip_tail_layout(const ParsedDDS& dds, uint32_t maxDimension);
std::optional<DDSMipTail> slice_mip_tail(std::span<const uint8_t> bytes, const ParsedDDS& dds,
                                         uint32_t maxDimension);
std::optional<DDSMipTail> parse_dds_mip_tail(std::span<const uint8_t> bytes, uint32_t maxDimension);
// Reads only the header and the tail's bytes.
std::optional<DDSMipTail> load_dds_mip_tail(const std::filesystem::path& path, uint32_t maxDimension);

// One level of RGBA8 pixels behind the 128-byte header.
std::vector<uint8_t> encode_rgba8_dds(uint32_t width, uint32_t height, std::span<const uint8_t> pixels);
bool write_rgba8_dds(const std::filesystem::path& path, uint32_t width, uint32_t height,
                     std::span<const uint8_t> pixels);

}  // namespace zezedo::gfx::dds
