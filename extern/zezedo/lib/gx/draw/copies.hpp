#pragma once
// EFB copies into textures and into the displayed picture, and clears.

#include <cstdint>

#include "zezedo/lib/gx/state/gx.hpp"

namespace zezedo::gx {

void copy_tex(void* dst, bool clear);
void copy_disp(bool clear);
void clear_efb(const gfx::ClipRect& rect, bool whole, bool color, bool alpha, bool depth, GXColor colour,
               uint32_t depthValue);

// Block width, height and bytes of a copy format's tiled layout; false for
// a format without one.
struct CopyBlock {
  uint32_t width = 0, height = 0, bytes = 0;
};
bool copy_block(uint32_t format, CopyBlock& out);

}  // namespace zezedo::gx
