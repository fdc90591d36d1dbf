/*
 * Builds a layout's hash with XXH3 over a byte buffer written field by field, so struct padding
 * and host byte order do not affect it.
 */
#include "gfx/render_target_layout.hpp"

#include <xxhash.h>

#include <vector>

namespace zezedo::gfx::detail {
namespace {
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}
}  // namespace

void finalize_render_target_layout(RenderTargetLayout& layout) {
  std::vector<uint8_t> bytes;
  put32(bytes, layout.colorCount);
  // A colorCount above the array's size is still hashed, but no slot past the end is read.
  for (uint32_t i = 0; i < layout.colorCount && i < layout.colors.size(); i++) {
    bytes.push_back(uint8_t(layout.colors[i].kind));
    put32(bytes, layout.colors[i].format);
  }
  put32(bytes, layout.depthFormat);
  put32(bytes, layout.sampleCount);
  layout.hash = XXH3_64bits_withSeed(bytes.data(), bytes.size(), 0);
}

}  // namespace zezedo::gfx::detail
