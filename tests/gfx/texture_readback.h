#pragma once
// Reading a device texture back, and waiting for the device, in the
// bridge's GPU tests.
#include <algorithm>
#include <vector>

#include "runtime/base/types.h"
#include "zezedo/lib/webgpu/gpu.hpp"

namespace bt {

// Tightly packed RGBA rows of a 2-D texture, read through a mapped buffer.
inline std::vector<rt::u8> readTexture(const wgpu::Texture& texture, rt::u32 w, rt::u32 h) {
  namespace wg = zezedo::webgpu;
  const rt::u32 pitch = (w * 4 + 255) / 256 * 256;
  wgpu::BufferDescriptor bd;
  bd.size = rt::u64(pitch) * h;
  bd.usage = wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead;
  wgpu::Buffer buffer = wg::g_device.CreateBuffer(&bd);
  wgpu::Texture tex = texture;
  wgpu::TexelCopyTextureInfo src;
  src.texture = &tex;
  wgpu::TexelCopyBufferInfo dst;
  dst.buffer = &buffer;
  dst.layout.bytesPerRow = pitch;
  dst.layout.rowsPerImage = h;
  const wgpu::Extent3D size{w, h, 1};
  const wgpu::CommandEncoder encoder = wg::g_device.CreateCommandEncoder();
  encoder.CopyTextureToBuffer(&src, &dst, &size);
  const wgpu::CommandBuffer commands = encoder.Finish();
  wg::g_queue.Submit(1, &commands);
  bool mapped = false;
  const wgpu::Future f =
      buffer.MapAsync(wgpu::MapMode::Read, 0, bd.size, wgpu::CallbackMode::WaitAnyOnly,
                      [&](wgpu::MapAsyncStatus s, wgpu::StringView) { mapped = s == wgpu::MapAsyncStatus::Success; });
  wg::g_instance.WaitAny(f, 5'000'000'000ull);
  if (!mapped) return {};
  const auto* p = static_cast<const rt::u8*>(buffer.GetConstMappedRange(0, bd.size));
  std::vector<rt::u8> out(size_t(w) * h * 4);
  for (rt::u32 y = 0; y < h; ++y) std::copy_n(p + size_t(y) * pitch, w * 4, out.begin() + size_t(y) * w * 4);
  buffer.Unmap();
  return out;
}

// Waits until the device has run all work submitted so far.
inline bool gpuIdle() {
  namespace wg = zezedo::webgpu;
  bool done = false;
  const wgpu::Future f = wg::g_queue.OnSubmittedWorkDone(
      wgpu::CallbackMode::WaitAnyOnly,
      [&](wgpu::QueueWorkDoneStatus s, wgpu::StringView) { done = s == wgpu::QueueWorkDoneStatus::Success; });
  wg::g_instance.WaitAny(f, 5'000'000'000ull);
  return done;
}

}  // namespace bt
