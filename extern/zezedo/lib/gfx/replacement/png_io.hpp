#pragma once
// PNG files through libpng, every colour type and depth as 8-bit RGBA.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "zezedo/lib/gfx/decode/texture_convert.hpp"

namespace zezedo::gfx::png {

// Pictures larger than this either way are refused before decoding: a pack
// file must not make the loader ask for gigabytes.
inline constexpr uint32_t kMaxDimension = 16384;

// `name` says which picture a refusal is about (a path or a virtual name).
std::optional<ConvertedTexture> parse_png_bytes(std::span<const uint8_t> bytes, std::string_view name = {});
std::optional<ConvertedTexture> load_png_file(const std::filesystem::path& path);

}  // namespace zezedo::gfx::png
