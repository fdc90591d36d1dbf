#pragma once
// The video interface as the copy tests set it: which XFB is shown, the one
// shown before the last flip, the line count and the flips.
#include "runtime/base/types.h"

namespace bt {

struct FakeVi {
  rt::u32 front = 0, previous = 0;
  rt::u32 lines = 0;  // 0: no timing, nothing is placed
  rt::u32 flips = 0;
  rt::u32 retraces = 0;
};
inline FakeVi g_vi;

}  // namespace bt
