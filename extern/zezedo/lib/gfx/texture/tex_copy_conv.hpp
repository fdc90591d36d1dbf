#pragma once
// EFB copies into textures: one full-screen pass per copy that converts the
// EFB's colour or depth into the copy's texture format, a plain blit, depth
// snapshots and the resolve of a multisampled depth buffer.

#include <cstdint>
#include <string>

#include "webgpu/webgpu.h"
#include "zezedo/lib/gfx/decode/gx_tex_format.hpp"
#include "zezedo/lib/gfx/decode/texture_ref.hpp"

namespace zezedo::gfx::tex_copy_conv {

struct Rect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

struct ConvRequest {
  uint32_t format = 0;  // GXTexFmt
  wgpu::TextureView source;
  // The copy uniforms (offset, scale, opaqueAlpha) in the frame's uniform buffer.
  wgpu::Buffer uniformBuffer;
  uint32_t uniformOffset = 0;
  uint32_t uniformSize = 0;
  TextureRef destination;
  bool linearFilter = false;
  Rect rect;  // width or height below 1: the whole target
};

// The copy uniforms as the shaders read them.
struct Uniforms {
  float offset[2] = {0, 0};
  float scale[2] = {1, 1};
  uint32_t opaqueAlpha = 0;
  uint32_t pad = 0;
};

void initialize();
void shutdown();
bool needs_conversion(uint32_t format);
void run(const wgpu::CommandEncoder& encoder, const ConvRequest& request);
void blit(const wgpu::CommandEncoder& encoder, const ConvRequest& request);
wgpu::TextureView resolve_depth_ms(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& msDepth,
                                   uint32_t width, uint32_t height);
bool snapshot_depth_supported();
void snapshot_depth(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& depth, uint32_t sampleCount,
                    const wgpu::TextureView& destination);

// The whole shader text of a format's pass ("" for none), and of the blit.
std::string shader_source(uint32_t format);
std::string blit_source();

}  // namespace zezedo::gfx::tex_copy_conv
