#pragma once

// The EFB's four render targets, the general render-texture maker, and the
// two fixed full-screen pipelines of presentation: the copy onto a surface
// (opaque or premultiplied alpha) and the resample into another texture.
#include <atomic>
#include <map>
#include <string>
#include <utility>

#include "zezedo/lib/webgpu/gpu.hpp"
#include "zezedo/zezedo.h"

namespace zezedo::webgpu {

extern TextureWithSampler g_frameBuffer;
extern TextureWithSampler g_frameBufferResolved;
extern TextureWithSampler g_depthBuffer;
extern TextureWithSampler g_normalBuffer;

extern wgpu::BindGroupLayout g_CopyBindGroupLayout;
// Per colour format: {opaque, premultiplied alpha}.
extern std::map<wgpu::TextureFormat, std::pair<wgpu::RenderPipeline, wgpu::RenderPipeline>> g_CopyPipelines;
extern wgpu::BindGroupLayout g_ResampleBindGroupLayout;
extern wgpu::RenderPipeline g_ResamplePipeline;
extern std::atomic<ZezedoSampler> g_Resampler;

struct ResampleUniform {
  uint32_t sampler_mode = 0;
  float frame_width = 0;
  float frame_height = 0;
  float color_correction = 0;
};
static_assert(sizeof(ResampleUniform) == 16);

TextureWithSampler create_render_texture(uint32_t width, uint32_t height, bool multisampled);
void resize_efb(uint32_t width, uint32_t height);
bool enable_normal_buffer();

wgpu::RenderPipeline copy_pipeline(wgpu::TextureFormat format, bool premultiplied);
wgpu::BindGroup create_copy_bind_group(const TextureWithSampler& texture);
void create_resample_pipeline();
void set_resampler(ZezedoSampler value);
ZezedoSampler get_resampler();
ResampleUniform resample_uniform(uint32_t width, uint32_t height);
void resample(const wgpu::CommandEncoder& encoder, const TextureWithSampler& source, const TextureWithSampler& target,
              const wgpu::Buffer& uniform, uint32_t uniformOffset);
// The largest picture of the content's aspect that fits the surface, centred.
Viewport calculate_present_viewport(uint32_t surfaceWidth, uint32_t surfaceHeight, uint32_t contentWidth,
                                    uint32_t contentHeight);

// One full-screen triangle into `target`, cleared first, with `group` at 0.
void draw_full_screen(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& target,
                      const wgpu::RenderPipeline& pipeline, const wgpu::BindGroup& group, const char* label);

// The shader texts, for tests that compile them elsewhere.
extern const std::string CopyShaderWGSL;
extern const std::string ResampleShaderWGSL;

}  // namespace zezedo::webgpu
