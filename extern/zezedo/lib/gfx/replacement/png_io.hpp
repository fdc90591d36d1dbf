#pragma once
// PNG files through libpng, every colour type and depth as 8-bit RGBA.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "zezedo/lib/gfx/decode/texture_convert.hpp"
#include "zezedo/lib/gfx/replacement/picture_limits.hpp"

namespace zezedo::gfx::png {

// Both log why a picture is refused, `name` saying which (a path or a
// virtual name). Pictures beyond the replacement limits are refused from
// their header.
std::optional<ConvertedTexture> parse_png_bytes(std::span<const uint8_t> bytes, std::string_view name = {});
std::optional<ConvertedTexture> load_png_file(const std::filesystem::path& path);

// Quiet: the reason comes back. Pixel memory is taken as rows arrive, so a
// file that ends early costs only what it held.
PictureRead read_png_bytes(std::span<const uint8_t> bytes, const PictureLimits& limits);
// A file larger than the limit's bytes is not read at all.
PictureRead read_png_file(const std::filesystem::path& path, const PictureLimits& limits);

}  // namespace zezedo::gfx::png
