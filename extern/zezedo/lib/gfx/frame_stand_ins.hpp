#pragma once
// The least of the records the frame packet holds from pieces that are not
// here yet: each names what replaces it. They carry only what those pieces
// will own; nothing here does any work.
#include <memory>

#include "gfx/render_target_layout.hpp"
#include "webgpu/webgpu.h"

namespace zezedo::webgpu {

// Replaced by the device set-up's texture record.
struct TextureWithSampler {
  wgpu::Texture texture;
  wgpu::TextureView view;
  wgpu::Extent3D size;
  wgpu::TextureFormat format = wgpu::TextureFormat::Undefined;
  wgpu::Sampler sampler;
};

}  // namespace zezedo::webgpu

namespace zezedo::gfx {

// Replaced by the texture layer's texture reference.
struct TextureRef;

namespace present {
// Replaced by the present targets' records.
struct TargetSnapshot {};
struct Request {};
}  // namespace present

namespace efb {
// Replaced by the EFB size state's frame record.
struct State {
  RenderTargetLayout layout;
  webgpu::TextureWithSampler frameBuffer, frameBufferResolved, depthBuffer, normalBuffer;
  present::TargetSnapshot xfb;
};
}  // namespace efb

namespace tex_palette_conv {
// Replaced by the palette conversion's request.
struct ConvRequest {};
}  // namespace tex_palette_conv

namespace readback {
// Replaced by the readback streams' job.
struct Job;
}  // namespace readback

}  // namespace zezedo::gfx
