#include "zezedo/lib/gfx/replacement/png_io.hpp"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gfx/replacement/texture_replacement_limits.hpp"
#include "zezedo/lib/host/io.hpp"

namespace zezedo::gfx::png {

namespace {

constexpr Module Log{"zezedo::gfx::png"};

struct Input {
  const uint8_t* data;
  size_t size;
  size_t position;
};

void read_input(png_structp png, png_bytep out, png_size_t length) {
  auto* in = static_cast<Input*>(png_get_io_ptr(png));
  if (in->size - in->position < length) png_error(png, "unexpected end of data");
  std::memcpy(out, in->data + in->position, length);
  in->position += length;
}

enum class Stage { Header, Refused, Image, Done };

struct Decoded {
  uint32_t width = 0;
  uint32_t height = 0;
};

// Only plain values live in this frame, so libpng's long jump skips no
// destructor; the pixel buffer belongs to the caller.
Stage decode(png_structp png, png_infop info, Input* input, std::vector<uint8_t>* pixels,
             std::vector<png_bytep>* rows, Decoded* out) {
  volatile Stage stage = Stage::Header;
  if (setjmp(png_jmpbuf(png))) return stage;
  png_set_read_fn(png, input, read_input);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  out->width = width;
  out->height = height;
  if (width > kMaxDimension || height > kMaxDimension ||
      uint64_t(width) * height * 4 > texture_replacement::kReplacementCacheBudget)
    return Stage::Refused;
  stage = Stage::Image;
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_expand(png);
  png_set_strip_16(png);
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  if (rowBytes != size_t(width) * 4) png_error(png, "unexpected row size");
  pixels->assign(rowBytes * height, 0);
  rows->resize(height);
  for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = pixels->data() + rowBytes * y;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  return Stage::Done;
}

}  // namespace

std::optional<ConvertedTexture> parse_png_bytes(std::span<const uint8_t> bytes, std::string_view name) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) {
    Log.error("png_create_read_struct failed");
    return std::nullopt;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    Log.error("png_create_info_struct failed");
    return std::nullopt;
  }
  Input input{bytes.data(), bytes.size(), 0};
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  Decoded decoded;
  const Stage stage = decode(png, info, &input, &pixels, &rows, &decoded);
  png_destroy_read_struct(&png, &info, nullptr);
  switch (stage) {
    case Stage::Done: {
      ConvertedTexture out;
      out.format = TextureFormat::RGBA8Unorm;
      out.width = decoded.width;
      out.height = decoded.height;
      out.mips = 1;
      out.data = std::move(pixels);
      return out;
    }
    case Stage::Header:
      Log.error("libpng unable to read IHDR");
      return std::nullopt;
    case Stage::Refused:
      Log.error("refusing {}x{} picture {}: larger than {}x{} or the replacement budget", decoded.width,
                decoded.height, name.empty() ? std::string_view("(in memory)") : name, kMaxDimension,
                kMaxDimension);
      return std::nullopt;
    default:
      Log.error("libpng encountered an error");
      return std::nullopt;
  }
}

std::optional<ConvertedTexture> load_png_file(const std::filesystem::path& path) {
  const auto bytes = io::read_file(path);
  if (!bytes) {
    Log.error("failed to open file: {}", io::fs_path_to_string(path));
    return std::nullopt;
  }
  return parse_png_bytes(*bytes, io::fs_path_to_string(path));
}

}  // namespace zezedo::gfx::png
