// libFuzzer target: any bytes as a texture-pack file, through every reader a
// pack file meets (the whole DDS, its mip tail, the PNG decoder). Each must
// give a picture whose bytes match what it says it is, or nothing.
#include <cstdint>
#include <cstdlib>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/gfx/decode/texture_format.hpp"
#include "zezedo/lib/gfx/replacement/dds_io.hpp"
#include "zezedo/lib/gfx/replacement/png_io.hpp"
#include "zezedo/lib/host/io.hpp"

// The readers' file halves go through the SDL layer, which this build
// leaves out: only the byte parsers are fuzzed.
namespace zezedo::io {
void StreamDeleter::operator()(sdl3::IOStream*) const {}
std::string fs_path_to_string(const std::filesystem::path& path) { return path.string(); }
Stream open_file(const std::filesystem::path&, const char*) { return nullptr; }
bool read_at(sdl3::IOStream*, uint64_t, void*, size_t) { return false; }
std::optional<std::vector<uint8_t>> read_file(const std::filesystem::path&) { return std::nullopt; }
bool write_file(const std::filesystem::path&, std::span<const uint8_t>) { return false; }
}  // namespace zezedo::io
int64_t sdl3::GetIOSize(sdl3::IOStream*) { return -1; }

namespace {

void check(const zezedo::gfx::ConvertedTexture& t) {
  if (t.data.size() != zezedo::gfx::calc_texture_size(t.format, t.width, t.height, t.mips)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zezedo::gfx;
  zezedo::g_config = {};
  zezedo::g_config.logCallback = [](ZezedoLogLevel, const char*, const char*, uint32_t) {};
  const std::span<const uint8_t> bytes(data, size);
  if (auto t = dds::parse_dds_bytes(bytes)) check(*t);
  for (uint32_t limit : {1u, 64u, 4096u})
    if (auto tail = dds::parse_dds_mip_tail(bytes, limit)) check(tail->texture);
  if (auto t = png::parse_png_bytes(bytes, "fuzz")) {
    const PictureLimits limits = replacement_picture_limits();
    if (t->format != TextureFormat::RGBA8Unorm || t->width > limits.maxDimension ||
        t->height > limits.maxDimension)
      std::abort();
    check(*t);
  }
  // The loader's reading, with a small bound that every picture passes.
  DecodeGate gate(1 << 20);
  const PictureLimits small{256, 1 << 20, &gate};
  {
    PictureRead reads[] = {dds::read_dds_bytes(bytes, small), png::read_png_bytes(bytes, small)};
    for (const PictureRead& read : reads) {
      if (read.texture) {
        if (read.texture->width > 256 || read.texture->height > 256 || !read.memory) std::abort();
        check(*read.texture);
      } else if (read.reason.empty() || read.memory) {
        std::abort();
      }
    }
  }
  if (gate.in_use() != 0) std::abort();
  return 0;
}
