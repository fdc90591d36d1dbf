#pragma once
// Buffer layouts: WGSL's offsets against GL's std140 (uniform and immediate
// blocks) and std430 (storage blocks). Where GL would place a member earlier
// than WGSL, padding members fill the gap; where it would place it later, or
// strides differ, the module is refused.

#include "ast.h"

namespace wgsl {

struct GlLayout {
  uint32_t align = 0;
  uint32_t size = 0;
};

// GL layout of `t` under std140 (140) or std430 (430), padding included.
GlLayout glLayoutOf(const Type* t, int std);

// Computes the padding of every struct in the buffer variables of the
// module; false with `error` set when a layout cannot match.
bool layoutBuffers(Module& module, Error& error);

}  // namespace wgsl
