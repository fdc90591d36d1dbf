#pragma once
// What the host program and the GX layer share besides the command stream:
// the colour record, the guest memory the stream's pointers lie in, and the
// frame-buffer size the game's video mode sets.

#include <cstdint>

namespace zezedo::gx {

struct GXColor {
  uint8_t r, g, b, a;
};

// The guest memory every pointer of the stream must lie in; arrays outside
// it are refused. Unset (size 0), only the arrays' own sizes bound reads.
void set_guest_memory(const void* base, uint64_t size);

}  // namespace zezedo::gx

namespace zezedo::vi {

// (frame-buffer width, EFB height) of the configured mode, else (640, 480);
// width in the low 32 bits.
uint64_t configured_fb_size();

}  // namespace zezedo::vi
