// Presenting to an SDL2 GL window under Xvfb: the frame lands upright in
// the window, as ImageMagick's screenshot of the X screen shows.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "webgpu/webgpu.h"
#include "xvfb.h"

namespace {

// The screen's RGB bytes, through ImageMagick.
std::vector<uint8_t> screenshot(const std::string& display, int w, int h) {
  // The crop starts at the root window's origin, and "rgb:-" writes bare 8-bit samples to stdout
  // with no header, so pixel (x, y) starts at byte (y * w + x) * 3.
  std::string cmd = "import -display " + display + " -window root -crop " + std::to_string(w) + "x" + std::to_string(h) +
                    "+0+0 -depth 8 rgb:-";
  FILE* p = popen(cmd.c_str(), "r");
  std::vector<uint8_t> out(size_t(w) * h * 3);
  size_t got = fread(out.data(), 1, out.size(), p);
  pclose(p);
  // A short read shrinks the result, so callers detect a failed capture by comparing its size with
  // w * h * 3.
  out.resize(got);
  return out;
}

}  // namespace

TEST(Window, PresentIsUprightInTheWindow) {
  qvtest::Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  // Both variables must be set before SDL_Init, which picks the video driver and connects to the
  // display.
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  const int W = 64, H = 48;
  // At 0,0 and without a border, the window's pixels line up with the screenshot's crop of the
  // root window.
  SDL_Window* window = SDL_CreateWindow("webgpu", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  {
    // The timed feature is needed for the wait with a nonzero timeout in the present loop. This
    // block closes before SDL_DestroyWindow, so the surface and device handles are released while
    // the window still exists.
    wgpu::InstanceFeatureName timed = wgpu::InstanceFeatureName::TimedWaitAny;
    wgpu::InstanceDescriptor id{nullptr, 1, &timed};
    wgpu::Instance instance = wgpu::CreateInstance(&id);
    wgpu::SurfaceSourceSDLWindow src;
    src.window = window;
    wgpu::SurfaceDescriptor sd;
    sd.nextInChain = &src;
    wgpu::Surface surface = instance.CreateSurface(&sd);
    ASSERT_TRUE(surface);
    wgpu::RequestAdapterOptions opts;
    opts.compatibleSurface = &surface;
    wgpu::Adapter adapter;
    // A timeout of 0 only polls. The callback runs inside WaitAny, and the assertion on adapter
    // fails if no answer was ready.
    instance.WaitAny(instance.RequestAdapter(&opts, wgpu::CallbackMode::WaitAnyOnly,
                                             [&](wgpu::RequestAdapterStatus, wgpu::Adapter a, wgpu::StringView) { adapter = a; }),
                     0);
    ASSERT_TRUE(adapter);
    wgpu::SurfaceCapabilities caps;
    ASSERT_EQ(surface.GetCapabilities(adapter, &caps), wgpu::Status::Success);
    ASSERT_GE(caps.formatCount, 1u);
    wgpu::Device device;
    std::vector<std::string> errors;
    wgpu::DeviceDescriptor dd;
    // Errors are gathered here rather than failing at once; the last expectation requires that
    // none arrived.
    dd.SetUncapturedErrorCallback([&](const wgpu::Device&, wgpu::ErrorType, wgpu::StringView m) { errors.emplace_back(m.view()); });
    instance.WaitAny(adapter.RequestDevice(&dd, wgpu::CallbackMode::WaitAnyOnly,
                                           [&](wgpu::RequestDeviceStatus, wgpu::Device d, wgpu::StringView) { device = d; }),
                     0);
    ASSERT_TRUE(device);
    wgpu::SurfaceConfiguration cfg;
    cfg.device = &device;
    cfg.format = caps.formats[0];
    // CopyDst lets WriteTexture fill the surface texture directly, with no render pass.
    cfg.usage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::CopyDst;
    cfg.width = W;
    cfg.height = H;
    cfg.presentMode = wgpu::PresentMode::Immediate;
    surface.Configure(&cfg);
    wgpu::SurfaceTexture st;
    surface.GetCurrentTexture(&st);
    ASSERT_TRUE(st.texture);
    // Top rows red, bottom rows green, in the surface's own channel order.
    bool bgra = cfg.format == wgpu::TextureFormat::BGRA8Unorm;
    std::vector<uint8_t> px(size_t(W) * H * 4);
    for (int y = 0; y < H; y++)
      for (int i = 0; i < W; i++) {
        uint8_t* p = &px[(size_t(y) * W + i) * 4];
        bool top = y < H / 2;
        // Red is byte 2 in BGRA and byte 0 otherwise; green and alpha stay at bytes 1 and 3 in
        // both orders.
        p[bgra ? 2 : 0] = top ? 255 : 0;
        p[1] = top ? 0 : 255;
        p[bgra ? 0 : 2] = 0;
        p[3] = 255;
      }
    wgpu::TexelCopyTextureInfo dst;
    dst.texture = &st.texture;
    // Rows are tightly packed: 64 * 4 = 256 bytes each, 48 rows.
    wgpu::TexelCopyBufferLayout layout{0, uint32_t(W * 4), uint32_t(H)};
    wgpu::Extent3D size{uint32_t(W), uint32_t(H), 1};
    device.GetQueue().WriteTexture(&dst, px.data(), px.size(), &layout, &size);
    // A frame presented before the X server has mapped the window is lost,
    // so present until the screen shows one (or give up after 100 frames).
    std::vector<uint8_t> shot;
    // Valid only once shot holds a full capture, since the index is not checked.
    auto at = [&](int x0, int y0) { return &shot[(size_t(y0) * W + x0) * 3]; };
    // The size test comes first so that short-circuiting keeps at() off an empty or short capture.
    // The samples are rows 5 and 43, one in each half, so a flipped frame would swap red and green
    // and fail.
    auto upright = [&] {
      return shot.size() == size_t(W) * H * 3 && at(10, 5)[0] == 255 && at(10, 5)[1] == 0 && at(10, H - 5)[0] == 0 &&
             at(10, H - 5)[1] == 255;
    };
    // shot starts empty, so upright() is false and at least one frame is presented.
    for (int i = 0; i < 100 && !upright(); i++) {
      SDL_PumpEvents();
      ASSERT_EQ(surface.Present(), wgpu::Status::Success);
      // Work done is answered after the swap, on the device thread.
      auto done = device.GetQueue().OnSubmittedWorkDone(wgpu::CallbackMode::WaitAnyOnly, [](wgpu::QueueWorkDoneStatus, wgpu::StringView) {});
      // The timeout is in nanoseconds, so this waits up to 5 seconds. The screenshot has to follow
      // it, or it could capture the screen before the swap.
      ASSERT_EQ(instance.WaitAny(done, 5'000'000'000ull), wgpu::WaitStatus::Success);
      shot = screenshot(x.display(), W, H);
    }
    // This must stay fatal: the message below indexes shot through at().
    ASSERT_EQ(shot.size(), size_t(W) * H * 3);
    EXPECT_TRUE(upright()) << "top " << int(at(10, 5)[0]) << "," << int(at(10, 5)[1]) << " bottom " << int(at(10, H - 5)[0]) << ","
                           << int(at(10, H - 5)[1]);
    EXPECT_TRUE(errors.empty());
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
}
