// Runs the texture decoders on cases read from a file and writes what they
// return, for the reference decoder in texture_reference.py.
//
// Case: u32 kind (0 texture, 1 palette texture, 2 palette), u32 flags (1 BC
// textures, 2 component swizzles), u32 format, width, height, mips, u32 byte
// count and bytes; kind 1 then u32 palette format, u32 entries, u32 byte
// count and bytes. Result: u32 name length and the GPU format's name, u32
// width, height, mips, u8 arbitrary-mips flag, u32 byte count and bytes.
// All numbers little-endian.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "zezedo/lib/gfx/decode/device_caps.hpp"
#include "zezedo/lib/gfx/decode/texture_convert.hpp"

namespace {

struct Reader {
  const std::vector<uint8_t>& bytes;
  size_t pos = 0;
  bool more() const { return pos < bytes.size(); }
  uint32_t u32() {
    uint32_t v = 0;
    if (bytes.size() - pos < 4) throw std::runtime_error("cut-short case file");
    std::memcpy(&v, bytes.data() + pos, 4);
    pos += 4;
    return v;
  }
  std::vector<uint8_t> blob() {
    const uint32_t n = u32();
    if (bytes.size() - pos < n) throw std::runtime_error("cut-short case file");
    std::vector<uint8_t> out(bytes.begin() + pos, bytes.begin() + pos + n);
    pos += n;
    return out;
  }
};

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: texture_convert_tool CASES RESULTS\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Reader r{bytes};
  std::vector<uint8_t> out;
  try {
    while (r.more()) {
      const uint32_t kind = r.u32(), flags = r.u32();
      const uint32_t format = r.u32(), width = r.u32(), height = r.u32(), mips = r.u32();
      const std::vector<uint8_t> data = r.blob();
      zezedo::webgpu::g_bcTexturesSupported = flags & 1;
      zezedo::webgpu::g_textureComponentSwizzleSupported = flags & 2;
      zezedo::gfx::ConvertedTexture t;
      if (kind == 0) {
        t = zezedo::gfx::convert_texture(format, width, height, mips, data);
      } else if (kind == 1) {
        const uint32_t paletteFormat = r.u32(), entries = r.u32();
        const std::vector<uint8_t> palette = r.blob();
        t = zezedo::gfx::convert_texture_palette(format, width, height, mips, data, GXTlutFmt(paletteFormat),
                                                 uint16_t(entries), palette);
      } else {
        t = zezedo::gfx::convert_tlut(format, width, data);
      }
      const char* name = zezedo::gfx::texture_format_name(t.format);
      put32(out, uint32_t(std::strlen(name)));
      out.insert(out.end(), name, name + std::strlen(name));
      put32(out, t.width);
      put32(out, t.height);
      put32(out, t.mips);
      out.push_back(t.hasArbitraryMips ? 1 : 0);
      put32(out, uint32_t(t.data.size()));
      out.insert(out.end(), t.data.begin(), t.data.end());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "texture_convert_tool: %s\n", e.what());
    return 2;
  }
  std::ofstream o(argv[2], std::ios::binary);
  o.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  return o ? 0 : 1;
}
