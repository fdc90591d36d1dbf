// Present targets on a real SDL window with the GL device under Xvfb: the
// primary XFB target the start-up binds, requests through submit, the
// generations that make old requests no-ops, and the picture on the X
// screen.
#include "platform/sdl/sdl2.h"
// (SDL2 first: see sdl2.h)
#include <dlfcn.h>

#include <algorithm>
#include <optional>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "child.h"
#include "shell_fixture.h"
#include "zezedo/lib/gfx/present/present.hpp"
#include "zezedo/lib/gfx/record/recorder.hpp"
#include "zezedo/lib/gfx/sink/frame_sink.hpp"
#include "zezedo/lib/gfx/worker/render_worker.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/imgui/imgui.hpp"
#include "zezedo/lib/shell/surface.hpp"
#include "zezedo/lib/shell/window.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"
#include "zezedo/lib/webgpu/render_texture.hpp"

namespace {
// Every text-input area SDL was given, in order.
std::vector<SDL_Rect> g_textInputRects;
}  // namespace

// SDL2 has no way to read the text-input area back: the test takes the call
// on its way to the library and passes it on.
extern "C" void SDL_SetTextInputRect(const SDL_Rect* rect) {
  if (rect) g_textInputRects.push_back(*rect);
  using Fn = void (*)(const SDL_Rect*);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "SDL_SetTextInputRect"));
  if (real) real(rect);
}

namespace {

using shelltest::Shell;
using namespace zezedo;
using gfx::present::Request;
using gfx::present::TargetState;

TEST(PresentSize, ScalesAndRoundsPixelSizes) {
  const float nan = std::nanf("");
  struct Case {
    uint32_t pw, ph;
    float scale;
    uint32_t w, h;
    float used;
  } cases[] = {
      {1280, 720, 1.0f, 1280, 720, 1.0f}, {1280, 720, 2.0f, 640, 360, 2.0f}, {1280, 720, 0.0f, 1280, 720, 1.0f},
      {1280, 720, -2.0f, 1280, 720, 1.0f}, {1280, 720, nan, 1280, 720, 1.0f}, {1, 3, 2.0f, 1, 2, 2.0f},
      {0, 5, 2.0f, 0, 3, 2.0f},           {3, 1, 4.0f, 1, 1, 4.0f},          {4294967295u, 7, 0.5f, 4294967295u, 14, 0.5f},
  };
  for (const Case& c : cases) {
    const ZezedoWindowSize s = gfx::present_size(c.pw, c.ph, c.scale);
    EXPECT_EQ(s.width, c.w) << c.pw << " at " << c.scale;
    EXPECT_EQ(s.height, c.h) << c.ph << " at " << c.scale;
    EXPECT_EQ(s.nativeFbWidth, c.pw);
    EXPECT_EQ(s.nativeFbHeight, c.ph);
    EXPECT_EQ(s.fbWidth, 0u);
    EXPECT_EQ(s.scale, c.used);
  }
}

class Present : public Shell {
 protected:
  void SetUp() override {
    Shell::SetUp();
    ZezedoInitParams p = params();
    p.desiredBackend = ZEZEDO_BACKEND_OPENGL;
    p.allowCpuAdapter = true;
    p.vsync = true;
    result_ = start(p);
    ASSERT_EQ(result_.backend, ZEZEDO_BACKEND_OPENGL);
    ASSERT_NE(result_.window, nullptr);
    SDL_ShowWindow(SDL_GetWindowFromID(sdl3::GetWindowID(result_.window)));
    update();
    xfb_ = gfx::xfb_target();
    ASSERT_NE(xfb_, 0u);
    state_ = gfx::present::find(xfb_);
    ASSERT_NE(state_, nullptr);
  }

  // A request for the XFB target showing `source` over the whole surface.
  Request request(const webgpu::TextureWithSampler& source) {
    Request r = Request::from(gfx::present::snapshot(xfb_, false));
    r.source = source;
    r.viewport = {0, 0, float(r.size.nativeFbWidth), float(r.size.nativeFbHeight), 0, 1};
    r.main = true;
    return r;
  }

  // A texture in the EFB format with the four quadrants in solid colours.
  static webgpu::TextureWithSampler quadrants(uint32_t w, uint32_t h, const uint32_t (&rgb)[4]) {
    webgpu::TextureWithSampler t = webgpu::create_render_texture(w, h, false);
    const bool bgra = t.format == wgpu::TextureFormat::BGRA8Unorm;
    std::vector<uint8_t> texels(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t c = rgb[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
        uint8_t* p = &texels[(size_t(y) * w + x) * 4];
        const uint8_t r = uint8_t(c >> 16), g = uint8_t(c >> 8), b = uint8_t(c);
        p[0] = bgra ? b : r;
        p[1] = g;
        p[2] = bgra ? r : b;
        p[3] = 255;
      }
    wgpu::TexelCopyTextureInfo dst;
    dst.texture = &t.texture;
    wgpu::TexelCopyBufferLayout layout;
    layout.bytesPerRow = w * 4;
    layout.rowsPerImage = h;
    const wgpu::Extent3D size{w, h, 1};
    webgpu::g_queue.WriteTexture(&dst, texels.data(), texels.size(), &layout, &size);
    return t;
  }

  ZezedoInitResult result_{};
  gfx::TargetHandle xfb_ = 0;
  std::shared_ptr<TargetState> state_;
};

// Presents run on the render worker, as the frame pipeline runs them.
void present_on_worker(const Request& r) {
  gfx::render_worker::run([&] { gfx::present::submit(r); });
}

constexpr uint32_t Colours[4] = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};

TEST_F(Present, TheStartUpBindsThePrimaryXfbTargetForTheWindow) {
  EXPECT_EQ(state_->name, "Primary XFB");
  EXPECT_TRUE(gfx::present::is_sdl_xfb());
  EXPECT_EQ(gfx::present_target_status(xfb_), 0);
  EXPECT_EQ(state_->format, uint32_t(webgpu::g_efbFormat));
  int pw = 0, ph = 0;
  SDL_GL_GetDrawableSize(SDL_GetWindowFromID(sdl3::GetWindowID(result_.window)), &pw, &ph);
  const gfx::present::TargetSnapshot s = gfx::present::snapshot(xfb_, true);
  EXPECT_EQ(s.target, state_);
  EXPECT_EQ(s.size.nativeFbWidth, uint32_t(pw));
  EXPECT_EQ(s.size.nativeFbHeight, uint32_t(ph));
  EXPECT_EQ(s.presentMode, uint32_t(wgpu::PresentMode::Fifo));
  EXPECT_TRUE(s.sdlTarget);
  EXPECT_EQ(gfx::present::snapshot(xfb_ + 100, false).target, nullptr) << "unknown handle";
}

TEST_F(Present, ADuplicateSurfaceIsRefusedAndTheFirstTargetKept) {
  gfx::PresentTargetDesc desc;
  desc.label = "Second";
  desc.surface = state_->surface;
  desc.width = 64;
  desc.height = 48;
  EXPECT_EQ(gfx::create_present_target(std::move(desc)), 0u);
  EXPECT_TRUE(logged("create_present_target: surface is already registered"));
  EXPECT_TRUE(desc.surface) << "the desc keeps its surface";
  EXPECT_EQ(gfx::xfb_target(), xfb_);
  const webgpu::TextureWithSampler picture = quadrants(8, 8, Colours);
  present_on_worker(request(picture));
  EXPECT_EQ(gfx::present_target_status(xfb_), 1);

  gfx::PresentTargetDesc none;
  EXPECT_EQ(gfx::create_present_target(std::move(none)), 0u);
  gfx::PresentTargetDesc readOnly;
  readOnly.surface = webgpu::create_window_surface(webgpu::g_instance, result_.window, "Storage only");
  readOnly.usage = uint64_t(wgpu::TextureUsage::TextureBinding);
  EXPECT_EQ(gfx::create_present_target(std::move(readOnly)), 0u);
  EXPECT_TRUE(logged("create_present_target: surface is incompatible with the active adapter"));
}

TEST_F(Present, SubmitConfiguresOnceAndReconfiguresOnAVsyncChange) {
  const webgpu::TextureWithSampler picture = quadrants(8, 8, Colours);
  Request r = request(picture);
  present_on_worker(r);
  EXPECT_EQ(gfx::present_target_status(xfb_), 1);
  EXPECT_EQ(state_->configuredGeneration, r.configGeneration);
  EXPECT_EQ(state_->configuration.presentMode, wgpu::PresentMode::Fifo);
  EXPECT_EQ(state_->configuration.width, r.size.nativeFbWidth);

  const uint64_t before = gfx::present::snapshot(xfb_, false).configGeneration;
  zezedo_enable_vsync(false);
  r = request(picture);
  EXPECT_EQ(r.configGeneration, before + 1);
  EXPECT_EQ(r.presentMode, uint32_t(wgpu::PresentMode::Immediate));
  present_on_worker(r);
  EXPECT_EQ(gfx::present_target_status(xfb_), 1);
  EXPECT_EQ(state_->configuredGeneration, before + 1);
  EXPECT_EQ(state_->configuration.presentMode, wgpu::PresentMode::Immediate);
  zezedo_enable_vsync(false);
  EXPECT_EQ(gfx::present::snapshot(xfb_, false).configGeneration, before + 1) << "no change, no new generation";

  // A resize is a new generation; the same size again is not.
  gfx::resize_present_target(xfb_, 320, 240, 2.0f);
  const gfx::present::TargetSnapshot s = gfx::present::snapshot(xfb_, false);
  EXPECT_EQ(s.configGeneration, before + 2);
  EXPECT_EQ(s.size.width, 160u);
  gfx::resize_present_target(xfb_, 320, 240, 2.0f);
  EXPECT_EQ(gfx::present::snapshot(xfb_, false).configGeneration, before + 2);
}

TEST_F(Present, AZeroSizeIsSkippedWithoutConfiguring) {
  const webgpu::TextureWithSampler picture = quadrants(8, 8, Colours);
  gfx::resize_present_target(xfb_, 0, 240, 1.0f);
  present_on_worker(request(picture));
  EXPECT_EQ(gfx::present_target_status(xfb_), 2);
  EXPECT_EQ(state_->configuredGeneration, 0u);
  // A request without a source does nothing at all.
  gfx::resize_present_target(xfb_, 320, 240, 1.0f);
  present_on_worker(request({}));
  EXPECT_EQ(gfx::present_target_status(xfb_), 2);
}

TEST_F(Present, RequestsFromBeforeARebindAreNoOps) {
  const webgpu::TextureWithSampler picture = quadrants(8, 8, Colours);
  const Request old = request(picture);
  gfx::present::release_sdl_surfaces("not presentable");
  EXPECT_TRUE(logged("Primary XFB: released surface (not presentable)"));
  EXPECT_EQ(gfx::present_target_status(xfb_), 3);
  EXPECT_FALSE(state_->surface);
  present_on_worker(old);
  EXPECT_EQ(gfx::present_target_status(xfb_), 3) << "released: nothing to present to";

  ASSERT_TRUE(gfx::present::ensure_sdl_target());
  EXPECT_FALSE(logged("Primary XFB: released surface (rebinding)")) << "already released";
  EXPECT_EQ(gfx::present_target_status(xfb_), 0);
  EXPECT_TRUE(state_->surface);
  EXPECT_TRUE(state_->needsReconfigure);
  present_on_worker(old);
  EXPECT_EQ(gfx::present_target_status(xfb_), 0) << "the old generation is ignored";
  EXPECT_TRUE(gfx::present::ensure_sdl_target()) << "status 0 touches nothing";
  present_on_worker(request(picture));
  EXPECT_EQ(gfx::present_target_status(xfb_), 1);
  EXPECT_TRUE(gfx::present::ensure_sdl_target());
}

TEST_F(Present, DestroyedAndHeadlessTargetsReportLost) {
  gfx::PresentTargetDesc desc;
  desc.label = "Extra";
  desc.surface = webgpu::create_window_surface(webgpu::g_instance, result_.window, "Extra");
  desc.width = 64;
  desc.height = 48;
  desc.scale = std::nanf("");
  const gfx::TargetHandle extra = gfx::create_present_target(std::move(desc));
  ASSERT_NE(extra, 0u);
  EXPECT_GT(extra, xfb_);
  EXPECT_EQ(gfx::present::snapshot(extra, false).size.scale, 1.0f);
  EXPECT_EQ(gfx::present_target_status(extra), 0);
  gfx::destroy_present_target(extra);
  EXPECT_EQ(gfx::present_target_status(extra), 3);
  EXPECT_TRUE(logged("Extra: released surface (destroyed)"));
  gfx::destroy_present_target(extra);
  EXPECT_FALSE(gfx::set_xfb_target(extra));
  EXPECT_EQ(gfx::xfb_target(), xfb_);

  ZezedoSurfaceDesc headless{};
  headless.type = ZEZEDO_SURFACE_HEADLESS;
  headless.width = 320;
  headless.height = 240;
  headless.scale = 1.0f;
  ASSERT_TRUE(gfx::present::bind_xfb_surface(wgpu::Surface(), headless));
  EXPECT_EQ(gfx::xfb_target(), 0u);
  EXPECT_EQ(gfx::present_target_status(xfb_), 3);
  EXPECT_TRUE(state_->retired);
  EXPECT_FALSE(gfx::present::is_sdl_xfb());
  EXPECT_FALSE(gfx::present::ensure_sdl_target());
  EXPECT_TRUE(logged("Primary XFB: released surface (destroyed)"));
}

// The window code's per-frame step: a minimised window drops its surface,
// a restored one binds a new one.
TEST_F(Present, AMinimisedWindowReleasesItsSurfaceAndRestoringRebindsIt) {
  const webgpu::TextureWithSampler picture = quadrants(8, 8, Colours);
  present_on_worker(request(picture));
  ASSERT_EQ(gfx::present_target_status(xfb_), 1);
  ASSERT_TRUE(window::prepare_frame());

  sdl3::Event e{};
  e.window.type = sdl3::EVENT_WINDOW_MINIMIZED;
  e.window.windowID = sdl3::GetWindowID(result_.window);
  ASSERT_TRUE(sdl3::PushEvent(&e));
  update();
  EXPECT_FALSE(window::prepare_frame());
  EXPECT_TRUE(logged("Primary XFB: released surface (not presentable)"));
  EXPECT_EQ(gfx::present_target_status(xfb_), 3);
  EXPECT_FALSE(gfx::present::ensure_sdl_target()) << "not presentable: nothing bound";
  EXPECT_FALSE(state_->surface);

  e.window.type = sdl3::EVENT_WINDOW_RESTORED;
  ASSERT_TRUE(sdl3::PushEvent(&e));
  update();
  EXPECT_TRUE(window::prepare_frame());
  int pw = 0, ph = 0;
  SDL_GL_GetDrawableSize(SDL_GetWindowFromID(sdl3::GetWindowID(result_.window)), &pw, &ph);
  EXPECT_TRUE(logged("Primary XFB: bound new surface (" + std::to_string(pw) + "x" + std::to_string(ph) + ")"));
  EXPECT_EQ(gfx::present_target_status(xfb_), 0);
  present_on_worker(request(picture));
  EXPECT_EQ(gfx::present_target_status(xfb_), 1);
}

// A region of the X screen as 8-bit RGB, through ImageMagick.
std::vector<uint8_t> screenshot(const std::string& display, int x, int y, uint32_t w, uint32_t h) {
  const std::string command = "import -display " + display + " -window root -crop " + std::to_string(w) + "x" +
                              std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                              " -depth 8 rgb:-";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::vector<uint8_t> out(size_t(w) * h * 3);
  const size_t got = fread(out.data(), 1, out.size(), pipe);
  pclose(pipe);
  out.resize(got);
  return out;
}

TEST_F(Present, TheLetterboxedPictureAppearsOnTheXScreen) {
  const uint32_t colours[4] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};
  const webgpu::TextureWithSampler picture = quadrants(64, 16, colours);
  Request r = request(picture);
  const uint32_t W = r.size.nativeFbWidth, H = r.size.nativeFbHeight;
  r.viewport = webgpu::calculate_present_viewport(W, H, 64, 16);
  const webgpu::Viewport& v = r.viewport;
  ASSERT_GT(v.top, 8.0f) << "a 4:1 picture is letterboxed";
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(SDL_GetWindowFromID(sdl3::GetWindowID(result_.window)), &wx, &wy);

  ASSERT_TRUE(imgui::is_initialized()) << "the start-up made the ImGui context for the window";
  // An ImGui window in solid magenta over the picture's top left.
  const auto draw_imgui = [&] {
    imgui::new_frame(r.size);
    ImGui::SetNextWindowPos({40, 30});
    ImGui::SetNextWindowSize({200, 120});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(255, 0, 255, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("Overlay", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    r.imgui = imgui::freeze();
  };

  std::vector<uint8_t> shot;
  auto at = [&](double x, double y) {
    const size_t i = (size_t(y) * W + size_t(x)) * 3;
    return uint32_t(shot[i]) << 16 | uint32_t(shot[i + 1]) << 8 | shot[i + 2];
  };
  auto quadrant = [&](int q) {
    return at(v.left + v.width * (q % 2 ? 0.75 : 0.25), v.top + v.height * (q / 2 ? 0.75 : 0.25));
  };
  auto complete = [&] { return shot.size() == size_t(W) * H * 3; };
  // A frame presented before the X server has mapped the window is lost:
  // present until one shows (or give up after 100 frames).
  auto shown = [&] { return complete() && quadrant(1) == colours[1] && at(140, 90) == 0xff00ffu; };
  for (int i = 0; i < 100 && !shown(); ++i) {
    update();
    draw_imgui();
    present_on_worker(r);
    ASSERT_EQ(gfx::present_target_status(xfb_), 1);
    // Work done is answered after the swap.
    ASSERT_EQ(webgpu::g_instance.WaitAny(wgpu::Future{state_->pendingWork}, 5'000'000'000ull),
              wgpu::WaitStatus::Success);
    shot = screenshot(s_xvfb->display(), wx, wy, W, H);
  }
  ASSERT_TRUE(complete()) << "import could not read the X screen";
  for (int q = 1; q < 4; ++q) EXPECT_EQ(quadrant(q), colours[q]) << "quadrant " << q;
  // ImGui is drawn over the picture, in window units scaled to pixels.
  const float k = float(W) / float(r.size.width);
  EXPECT_EQ(at(k * 45, k * 35), 0xff00ffu) << "the ImGui window's corner";
  EXPECT_EQ(at(k * 235, k * 145), 0xff00ffu);
  EXPECT_EQ(at(k * 250, k * 35), 0u) << "beside the ImGui window: the bar";
  EXPECT_EQ(at(k * 250, std::ceil(v.top) + 4), colours[0]) << "beside it: the picture";
  EXPECT_EQ(at(W / 2.0, v.top / 2), 0u) << "the bar above is black";
  EXPECT_EQ(at(W / 2.0, (v.top + v.height + H) / 2), 0u) << "the bar below is black";
  // The picture's edges land on the viewport's rows.
  EXPECT_EQ(at(v.left + v.width * 0.75, std::ceil(v.top) + 1), colours[1]);
  EXPECT_EQ(at(v.left + v.width * 0.75, std::floor(v.top) - 1), 0u);
}

// Presenting off the render worker is a programming error: the program stops
// at once with the reason.
TEST_F(Present, ASubmitOffTheRenderWorkerIsFatal) {
  const webgpu::TextureWithSampler picture = quadrants(8, 8, Colours);
  const Request r = request(picture);
  const qvtest::ChildResult c = qvtest::runChild([&] {
    zezedo::g_config.logCallback = nullptr;  // the fatal line goes to standard error
    gfx::present::submit(r);
  });
  EXPECT_FALSE(c.exited);
  EXPECT_EQ(c.signal, SIGABRT);
  EXPECT_NE(c.err.find("[fatal] [zezedo::gfx::present] Surface configuration must run on the render worker\n"),
            std::string::npos)
      << c.err;
}

// An active ImGui text field places SDL's text-input (IME) area below its
// cursor, in window units: here ImGui's display is half the window, so its
// units count twice. Letting go of the field stops SDL's text input.
TEST_F(Present, ATextFieldPlacesTheImeAreaInWindowUnits) {
  ASSERT_TRUE(imgui::is_initialized());
  const ZezedoWindowSize window = zezedo::window::get_window_size();
  ZezedoWindowSize display = window;
  display.width /= 2;
  display.height /= 2;
  ASSERT_GT(display.width, 0u);
  char text[16] = "";
  ImVec2 cursor{};
  float line = 0;
  g_textInputRects.clear();
  for (int i = 0; i < 3; ++i) {
    imgui::new_frame(display);
    ImGui::SetNextWindowPos({10, 20});
    ImGui::Begin("Field");
    if (i == 0) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("name", text, sizeof text);
    ImGui::End();
    line = ImGui::GetFontSize();
    (void)imgui::freeze();
    cursor = GImGui->PlatformImeLastPos;
  }
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  ASSERT_FALSE(g_textInputRects.empty()) << "no area reached SDL";
  const float sx = float(window.width) / float(display.width), sy = float(window.height) / float(display.height);
  const SDL_Rect& got = g_textInputRects.back();
  // ImGui hands its hook whole display units.
  EXPECT_EQ(got.x, std::lround(sx * float(int(cursor.x))));
  EXPECT_EQ(got.y, std::lround(sy * (float(int(cursor.y)) + line)));
  EXPECT_EQ(got.w, 1);
  EXPECT_EQ(got.h, std::max(1l, std::lround(sy * line)));
  EXPECT_GT(got.x, 20) << "the field starts right of the ImGui window's left edge, in window units";
  EXPECT_TRUE(SDL_IsTextInputActive());

  // ImGui learns at a frame's start what the frame before wanted.
  for (int i = 0; i < 2; ++i) {
    imgui::new_frame(display);
    (void)imgui::freeze();
  }
  EXPECT_FALSE(SDL_IsTextInputActive()) << "no field: the session ended";
}

// A whole frame through the layer's own entry points: the EFB cleared red
// with a green partial clear, a display copy, an ImGui window drawn between
// zezedo_begin_frame and zezedo_end_frame, which hands the frozen ImGui
// frame to the XFB present. Every pixel of the X screen's window is compared
// with the picture computed here, but for a band of two pixels along each
// edge, where filtering blends neighbours.
TEST_F(Present, AWholeFrameWithImGuiMatchesTheComputedPicture) {
  constexpr uint32_t Red = 0xff0000, Green = 0x00ff00, Magenta = 0xff00ff;
  gx::g_gxState.clearColor = {1, 0, 0, 1};
  gx::g_gxState.drawsBlocking = true;  // the partial clear waits for its pipeline
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(SDL_GetWindowFromID(sdl3::GetWindowID(result_.window)), &wx, &wy);
  const Request probe = Request::from(gfx::present::snapshot(xfb_, false));
  const uint32_t W = probe.size.nativeFbWidth, H = probe.size.nativeFbHeight;
  const float k = float(W) / float(probe.size.width);  // pixels per window unit
  uint32_t efbW = 0, efbH = 0;
  const gfx::ClipRect green{64, 48, 128, 96};

  std::vector<uint8_t> shot;
  webgpu::Viewport v{};
  auto at = [&](uint32_t x, uint32_t y) {
    const size_t i = (size_t(y) * W + x) * 3;
    return uint32_t(shot[i]) << 16 | uint32_t(shot[i + 1]) << 8 | shot[i + 2];
  };
  // What each pixel should be, or nothing on an edge.
  auto expected = [&](uint32_t x, uint32_t y) -> std::optional<uint32_t> {
    const double px = x + 0.5, py = y + 0.5;
    auto near = [](double a, double edge) { return std::abs(a - edge) < 2.0; };
    const double l = 40 * k, t = 30 * k, r = 240 * k, b = 150 * k;  // the ImGui window
    if (near(px, l) || near(px, r) || near(py, t) || near(py, b)) return std::nullopt;
    if (px > l && px < r && py > t && py < b) return Magenta;
    if (near(px, v.left) || near(px, v.left + v.width) || near(py, v.top) || near(py, v.top + v.height))
      return std::nullopt;
    if (px < v.left || px > v.left + v.width || py < v.top || py > v.top + v.height) return 0u;
    const double sx = v.width / efbW, sy = v.height / efbH;  // EFB pixels on the screen
    const double gl = v.left + green.x * sx, gr = v.left + (green.x + green.width) * sx;
    const double gt = v.top + green.y * sy, gb = v.top + (green.y + green.height) * sy;
    if (near(px, gl) || near(px, gr) || near(py, gt) || near(py, gb)) return std::nullopt;
    return px > gl && px < gr && py > gt && py < gb ? Green : Red;
  };
  auto wrong = [&] {
    uint32_t n = 0;
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x)
        if (const auto e = expected(x, y); e && at(x, y) != *e) ++n;
    return n;
  };
  uint32_t mismatches = ~0u;
  // A frame presented before the X server has mapped the window is lost.
  for (int i = 0; i < 100 && mismatches != 0; ++i) {
    update();
    if (!zezedo_begin_frame()) continue;
    const uint64_t size = gfx::get_render_target_size();
    efbW = uint32_t(size);  // width in the low half
    efbH = uint32_t(size >> 32);
    gfx::clear_rect({green, true, true, false, {0, 1, 0, 1}, 0});
    gfx::DisplayCopyArgs copy;
    copy.source = {0, 0, int32_t(efbW), int32_t(efbH)};
    copy.lines = efbH;
    gfx::copy_disp(copy);
    ImGui::SetNextWindowPos({40, 30});
    ImGui::SetNextWindowSize({200, 120});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(255, 0, 255, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("Overlay", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    zezedo_end_frame();
    gfx::render_worker::synchronize();
    ASSERT_EQ(gfx::present_target_status(xfb_), 1) << "the frame's XFB present";
    ASSERT_EQ(webgpu::g_instance.WaitAny(wgpu::Future{state_->pendingWork}, 5'000'000'000ull),
              wgpu::WaitStatus::Success);
    v = webgpu::calculate_present_viewport(W, H, efbW, efbH);
    shot = screenshot(s_xvfb->display(), wx, wy, W, H);
    if (shot.size() == size_t(W) * H * 3) mismatches = wrong();
  }
  ASSERT_EQ(shot.size(), size_t(W) * H * 3) << "import could not read the X screen";
  EXPECT_EQ(mismatches, 0u) << "of " << W << "x" << H << " pixels, viewport " << v.left << "," << v.top << " "
                            << v.width << "x" << v.height << ", EFB " << efbW << "x" << efbH;
  EXPECT_GT(efbW, 0u);
}

// A resized window: the present target, the EFB and the window size the
// host reads follow it, and the picture fills the new window, not the old
// one's top left. The EFB's bottom-right quadrant is green, the rest red.
TEST_F(Present, AResizedWindowGetsAPictureOfItsNewSize) {
  gx::g_gxState.clearColor = {1, 0, 0, 1};
  gx::g_gxState.drawsBlocking = true;
  SDL_Window* sdlWindow = SDL_GetWindowFromID(sdl3::GetWindowID(result_.window));
  zezedo::window::set_window_size(800, 600);
  for (int i = 0; i < 200; ++i) {
    update();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(sdlWindow, &w, &h);
    if (w == 800 && h == 600) break;
    SDL_Delay(5);
  }
  update();
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(sdlWindow, &wx, &wy);
  constexpr uint32_t W = 800, H = 600;
  std::vector<uint8_t> shot;
  auto at = [&](uint32_t x, uint32_t y) {
    const size_t i = (size_t(y) * W + x) * 3;
    return uint32_t(shot[i]) << 16 | uint32_t(shot[i + 1]) << 8 | shot[i + 2];
  };
  uint64_t efb = 0;
  auto shown = [&] {
    return shot.size() == size_t(W) * H * 3 && at(500, 400) == 0x00ff00u && at(300, 200) == 0xff0000u &&
           at(795, 595) == 0x00ff00u;
  };
  for (int i = 0; i < 100 && !shown(); ++i) {
    update();
    if (!zezedo_begin_frame()) continue;
    efb = gfx::get_render_target_size();
    const int32_t ew = int32_t(uint32_t(efb)), eh = int32_t(uint32_t(efb >> 32));
    gfx::clear_rect({{ew / 2, eh / 2, ew - ew / 2, eh - eh / 2}, true, true, false, {0, 1, 0, 1}, 0});
    gfx::DisplayCopyArgs copy;
    copy.source = {0, 0, ew, eh};
    copy.lines = uint32_t(eh);
    gfx::copy_disp(copy);
    zezedo_end_frame();
    gfx::synchronize();
    shot = screenshot(s_xvfb->display(), wx, wy, W, H);
  }
  EXPECT_EQ(efb, uint64_t(W) | uint64_t(H) << 32) << "the EFB follows the window";
  const gfx::present::TargetSnapshot target = gfx::present::snapshot(xfb_, false);
  EXPECT_EQ(target.size.nativeFbWidth, W);
  EXPECT_EQ(target.size.nativeFbHeight, H);
  EXPECT_EQ(state_->configuration.width, W) << "the surface was configured at the new size";
  const ZezedoWindowSize size = zezedo_get_window_size();
  EXPECT_EQ(size.width, W);
  EXPECT_EQ(size.fbHeight, H);
  ASSERT_EQ(shot.size(), size_t(W) * H * 3) << "import could not read the X screen";
  EXPECT_EQ(at(300, 200), 0xff0000u);
  EXPECT_EQ(at(500, 400), 0x00ff00u) << "the picture is not the old size's top left";
  EXPECT_EQ(at(795, 595), 0x00ff00u);
}

}  // namespace
