// The presents a frame records, on a real SDL window with the GL device
// under Xvfb: the XFB present at the frame's end with the frozen ImGui
// frame, and presents to a second target through the recorder.
#include "platform/sdl/sdl2.h"
// (SDL2 first: see sdl2.h)
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "shell_fixture.h"
#include "zezedo/lib/gfx/frame/frame.hpp"
#include "zezedo/lib/gfx/present/present.hpp"
#include "zezedo/lib/gfx/record/recorder.hpp"
#include "zezedo/lib/gfx/worker/render_worker.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/imgui/imgui.hpp"
#include "zezedo/lib/shell/surface.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"

namespace {

using shelltest::Shell;
using namespace zezedo;

class RecordedPresent : public Shell {
 protected:
  void SetUp() override {
    Shell::SetUp();
    ZezedoInitParams p = params();
    p.desiredBackend = ZEZEDO_BACKEND_OPENGL;
    p.allowCpuAdapter = true;
    result_ = start(p);
    ASSERT_EQ(result_.backend, ZEZEDO_BACKEND_OPENGL);
    ASSERT_NE(result_.window, nullptr);
    // One update runs before the primary target is looked up; the test needs its handle for the
    // present at the frame's end.
    update();
    ASSERT_NE(gfx::xfb_target(), 0u);
  }
  ZezedoInitResult result_{};
};

// Bytes of a texture in the EFB format, tightly packed.
std::vector<uint8_t> read(const wgpu::Texture& texture, uint32_t w, uint32_t h) {
  // Copies the texture into a mappable buffer, waits for the map and strips the row padding.
  // Buffer copies need rows at a multiple of 256 bytes: a width of 64 fills 256 exactly, while 65
  // takes 260 bytes and is laid out at 512.
  wgpu::BufferDescriptor bd;
  bd.size = uint64_t(256) * ((w * 4 + 255) / 256) * h;
  bd.usage = wgpu::BufferUsage::MapRead | wgpu::BufferUsage::CopyDst;
  const wgpu::Buffer buffer = webgpu::g_device.CreateBuffer(&bd);
  const uint32_t pitch = (w * 4 + 255) / 256 * 256;
  wgpu::CommandEncoder encoder = webgpu::g_device.CreateCommandEncoder();
  wgpu::TexelCopyTextureInfo src{const_cast<wgpu::Texture*>(&texture), 0, {}, wgpu::TextureAspect::All};
  wgpu::TexelCopyBufferInfo dst;
  dst.buffer = const_cast<wgpu::Buffer*>(&buffer);
  dst.layout.bytesPerRow = pitch;
  dst.layout.rowsPerImage = h;
  const wgpu::Extent3D size{w, h, 1};
  encoder.CopyTextureToBuffer(&src, &dst, &size);
  const wgpu::CommandBuffer commands = encoder.Finish();
  webgpu::g_queue.Submit(1, &commands);
  bool mapped = false;
  // With WaitAnyOnly the callback runs inside the WaitAny below, on this thread, so mapped is
  // settled when that call returns. The wait is in nanoseconds and gives up after 5 seconds.
  const wgpu::Future f =
      buffer.MapAsync(wgpu::MapMode::Read, 0, bd.size, wgpu::CallbackMode::WaitAnyOnly,
                      [&](wgpu::MapAsyncStatus s, wgpu::StringView) { mapped = s == wgpu::MapAsyncStatus::Success; });
  webgpu::g_instance.WaitAny(f, 5'000'000'000ull);
  // An empty result fails the callers' size check before they look at any texel.
  if (!mapped) return {};
  const auto* p = static_cast<const uint8_t*>(buffer.GetConstMappedRange(0, bd.size));
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y) std::memcpy(&out[size_t(y) * w * 4], p + size_t(y) * pitch, w * 4);
  buffer.Unmap();
  return out;
}

TEST_F(RecordedPresent, TheFramePresentsItsXfbAndOtherTargetsOnce) {
  gfx::PresentTargetDesc desc;
  desc.label = "Second";
  // A second surface on the same window, so a second target exists without opening another window.
  desc.surface = webgpu::create_window_surface(webgpu::g_instance, result_.window, "Second");
  desc.width = 64;
  desc.height = 48;
  const gfx::TargetHandle second = gfx::create_present_target(std::move(desc));
  ASSERT_NE(second, 0u);

  gx::g_gxState = {};
  gx::g_gxState.clearColor = {0, 0, 1, 1};
  ASSERT_TRUE(imgui::is_initialized());
  ASSERT_TRUE(gfx::begin_frame());
  EXPECT_TRUE(gfx::present_to(second));
  // One present per target and frame: the repeat is refused and logged, and the first one stands.
  EXPECT_FALSE(gfx::present_to(second));
  EXPECT_TRUE(logged("present_to: target has already been presented this frame"));
  // Taken while the frame still records; the held reference keeps the texture alive for the read
  // after the frame has gone to the worker.
  const webgpu::TextureWithSampler toSecond = gfx::detail::testing::recorded_present_source(second);
  ASSERT_TRUE(toSecond.texture) << "drawn into a resample target of the pool";

  gfx::DisplayCopyArgs copy;
  copy.source = {0, 0, 640, 480};
  copy.lines = 480;
  gfx::copy_disp(copy);
  // The ImGui frame takes its size from the primary target and is frozen before the present that
  // draws it is recorded.
  imgui::new_frame(gfx::present::snapshot(gfx::xfb_target(), false).size);
  const imgui::DrawData frozen = imgui::freeze();
  gfx::finish();
  // Recorded after finish and before end_frame, while the packet can still take presents but its
  // passes are closed.
  gfx::detail::record_xfb_present(frozen, {}, false);
  const webgpu::TextureWithSampler toXfb = gfx::detail::testing::recorded_present_source(gfx::xfb_target());
  ASSERT_TRUE(toXfb.texture);
  gfx::end_frame(gfx::submit_frame);
  // The statuses and pictures below are the worker's results, so they are read only once it has
  // caught up.
  gfx::render_worker::synchronize();

  EXPECT_EQ(gfx::present_target_status(gfx::xfb_target()), 1) << "presented";
  EXPECT_EQ(gfx::present_target_status(second), 1);
  // Both resampled pictures are the EFB's clear colour.
  for (const webgpu::TextureWithSampler* t : {&toSecond, &toXfb}) {
    const std::vector<uint8_t> texels = read(t->texture, t->size.width, t->size.height);
    ASSERT_EQ(texels.size(), size_t(t->size.width) * t->size.height * 4);
    // Blue and red swap places between the two formats, at bytes 0 and 2; green is byte 1 in both.
    const bool bgra = t->format == wgpu::TextureFormat::BGRA8Unorm;
    const uint8_t blueAt = bgra ? 0 : 2, redAt = bgra ? 2 : 0;
    int wrong = 0;
    for (size_t i = 0; i < texels.size(); i += 4)
      wrong += texels[i + blueAt] != 255 || texels[i + redAt] != 0 || texels[i + 1] != 0;
    EXPECT_EQ(wrong, 0) << t->size.width << "x" << t->size.height;
  }
  gfx::destroy_present_target(second);
}

}  // namespace
