#pragma once
// What a host program adds to the frame zezedo records: draw types of its
// own drawn in the open pass, snapshots of that pass to draw from, and the
// pictures the frame shows, on the device of zezedo/device.hpp.
#include <cstddef>
#include <cstdint>

#include "webgpu/webgpu.h"
#include "zezedo/device.hpp"
#include "zezedo/render_target_layout.hpp"

namespace zezedo::gfx {

struct DrawContext {
  wgpu::Device device;
  wgpu::Queue queue;
  wgpu::Buffer vertexBuffer, indexBuffer, uniformBuffer, storageBuffer;
  RenderTargetLayout targetLayout;  // of the pass being encoded
};

using DrawCallback = void (*)(const DrawContext& context, const wgpu::RenderPassEncoder& pass, const void* payload,
                              uint64_t size, void* userData);

struct DrawTypeDescriptor {
  const char* name = nullptr;
  DrawCallback draw = nullptr;
  void* userData = nullptr;
};

// 0 when the callback is missing.
uint64_t register_draw_type(const DrawTypeDescriptor& descriptor);
// Stale and never-issued handles are ignored.
void unregister_draw_type(uint64_t handle);

struct ResolveDesc {
  bool color = false, depth = false, normal = false;
};

struct ResolvedTargets {
  wgpu::Texture color;
  wgpu::TextureView colorView;
  wgpu::Texture depth;
  wgpu::TextureView depthView;
  wgpu::Texture normal;
  wgpu::TextureView normalView;
  uint32_t format = 0;
  uint32_t width = 0, height = 0;
};

// Draws of the open pass go to an offscreen target.
bool is_offscreen();
// Snapshots of the open pass into pooled textures, filled on the GPU after
// it; draws recorded afterwards may sample them.
bool resolve_pass(const ResolveDesc& desc, ResolvedTargets& out);
// Queues a draw of a registered type into the open pass, the payload copied
// (at most the inline payload's size); false, with a line in the log, when
// there is no open pass or the type or payload is refused.
bool push_custom_draw(uint64_t type, const void* payload, size_t size);
// Returns once everything handed to the render worker before it has run, and
// the device has run the frames submitted (bounded in time).
void synchronize();
// True when a frame can begin without waiting for the device to finish one
// before it. A frame that may be left out (a repeated picture) asks first.
bool frame_slot_free();

namespace detail {
// The picture the frame's end presents: the last display copy, else the EFB.
webgpu::TextureWithSampler xfb_present_source();
// The last picture copied to a guest XFB address; empty for any other.
webgpu::TextureWithSampler xfb_at(uint32_t address);
}  // namespace detail

}  // namespace zezedo::gfx
