#pragma once
// The program's graphics start-up in a real GL window on a test's own Xvfb,
// on the test's guest clock: the J5_GFX_TEST picture presented by a display
// copy, and the X screen read back through ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "bridge_support.h"
#include "guest_fifo.h"
#include "platform/sdl/init.h"
#include "runtime/base/timebase.h"
#include "runtime/cpu/access.h"
#include "session/startup_calls.h"
#include "tempdir.h"
#include "vi_fake.h"
#include "xvfb.h"
#include "zezedo/lib/gfx/worker/render_worker.hpp"
#include "zezedo/zezedo.h"

namespace bt {

inline constexpr rt::u32 kWindowFifo = 0x00100000, kGatherPipe = 0xCC008000;
inline constexpr rt::u32 kFront = 0x00700000, kFrontStride = 1280;

inline rt::u64 g_windowTb = 1'000'000;
inline rt::u64 windowClock() { return g_windowTb; }

// Commands through the gather pipe into the guest's FIFO.
inline void storeGathered(const Bytes& b) {
  size_t i = 0;
  for (; i + 4 <= b.size(); i += 4)
    rt::wr32(kGatherPipe, rt::u32(b[i]) << 24 | rt::u32(b[i + 1]) << 16 | rt::u32(b[i + 2]) << 8 | b[i + 3]);
  for (; i < b.size(); ++i) rt::wr8(kGatherPipe, b[i]);
  rt::gxFlushGatherPipe();
}

// A region of the X screen as 8-bit RGB.
inline std::vector<rt::u8> screenshot(const std::string& display, int x, int y, rt::u32 w, rt::u32 h) {
  const std::string command = "import -display " + display + " -window root -crop " + std::to_string(w) + "x" +
                              std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                              " -depth 8 rgb:-";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::vector<rt::u8> out(size_t(w) * h * 3);
  out.resize(fread(out.data(), 1, out.size(), pipe));
  pclose(pipe);
  return out;
}

// The program's start-up in a window of `size` on the server, the FIFO
// ring linked. Wrap the call in ASSERT_NO_FATAL_FAILURE.
inline void startInWindow(const qvtest::Xvfb& xvfb, const qvtest::TempDir& cache, const char* size) {
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("J5_GFX_TEST", "1", 1);
  setenv("J5_WINDOW", size, 1);
  rt::tbSetSource(windowClock);
  setenv("J5_CACHE_DIR", cache.path().c_str(), 1);
  unsetenv("J5_HEADLESS");
  // SDL's first look at a new server can fail for a while on a loaded machine.
  bool video = false;
  for (int i = 0; i < 50 && !video; ++i) {
    video = sdl3::InitSubSystem(sdl3::INIT_VIDEO);
    if (video)
      sdl3::QuitSubSystem(sdl3::INIT_VIDEO);
    else
      usleep(100000);
  }
  ASSERT_TRUE(video) << sdl3::GetError();
  ASSERT_TRUE(rt::memInit());
  registerGuestFifo();
  linkGuestFifo(kWindowFifo, 0x1000);
  std::string disc = "demo.iso";
  char name[] = "quorvane";
  char* argv[] = {name, nullptr};
  ASSERT_TRUE(rt::gfx::init(1, argv, disc, ""));
  ASSERT_NE(zezedo_get_window(), nullptr) << "not headless: a window";
  g_vi = FakeVi{kFront, 0x00800000, 480, 0};
}

// The EFB's 640 x 480 copied to the XFB the video interface shows: the
// frame ends and goes out.
inline void presentCopy() {
  storeGathered(cat({bp(0x4D, kFrontStride / 32), bp(0x49, 0), bp(0x4A, 639 | 479 << 10), bp(0x4B, kFront / 32),
                     bp(0x52, 0x004800)}));
  zezedo::gfx::render_worker::synchronize();
}

}  // namespace bt
