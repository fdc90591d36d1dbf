// The video-interface calls the bridge makes, answered from bt::g_vi so the
// tests need no retrace timing; and the session's calls, which these tests
// leave out.
#include "vi_fake.h"

#include "runtime/hw/vi.h"

namespace rt {

f64 viRate() { return 60.0; }
void diagFramePresented(u32, u64) {}
namespace sysinfo {
void logDisplay() {}
}  // namespace sysinfo
namespace audio {
void deviceEvent(const void*) {}
}  // namespace audio

u32 viFlipCount() { return bt::g_vi.flips; }
u32 viFrontBuffer() { return bt::g_vi.front; }
u32 viPreviousBuffer() { return bt::g_vi.previous; }
u32 viRetraceCount() { return bt::g_vi.retraces; }

bool viLocateCopy(u32 dest, u32 stride, u32& line, u32& lines) {
  lines = bt::g_vi.lines;
  if (stride == 0 || lines == 0) return false;
  for (u32 xfb : {bt::g_vi.front, bt::g_vi.previous}) {
    if (xfb == 0 || dest < xfb || (dest - xfb) % stride != 0) continue;
    if ((dest - xfb) / stride >= lines) continue;
    line = (dest - xfb) / stride;
    return true;
  }
  return false;
}

}  // namespace rt
