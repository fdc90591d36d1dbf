#pragma once
// EFB copies: texture copies described to zezedo with their host memory,
// size and format; display copies placed in the XFB the video interface
// shows, and the decision which of them finishes a picture.
#include "runtime/base/types.h"

namespace rt::gfx {

// The GX texture format of a copy (BP 0x52 value).
u32 copyFormat(u32 value);

struct CopyGeometry {
  u32 bits, blockW, blockH, blockBytes;
};
CopyGeometry copyGeometry(u32 format);

// Display-copy counters.
struct CopyStats {
  u64 recopies, hiddenRuns;
  u32 xfbLines;
  bool displayCopyThisFrame;
};
CopyStats copyStats();

}  // namespace rt::gfx
