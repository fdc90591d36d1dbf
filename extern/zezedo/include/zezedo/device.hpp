#pragma once
// The one WebGPU device of the process, for work a host program records on
// it itself.
#include "webgpu/webgpu.h"

namespace zezedo::webgpu {

// One texture with what it takes to bind it; copies share the handles.
struct TextureWithSampler {
  wgpu::Texture texture;
  wgpu::TextureView view;
  wgpu::Extent3D size{0, 1, 1};
  wgpu::TextureFormat format = wgpu::TextureFormat::Undefined;
  wgpu::Sampler sampler;
};

extern wgpu::Instance g_instance;
extern wgpu::Device g_device;
extern wgpu::Queue g_queue;

}  // namespace zezedo::webgpu
