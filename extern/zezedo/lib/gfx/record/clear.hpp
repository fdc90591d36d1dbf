#pragma once
// EFB clears as draws: one full-screen triangle inside a scissor, its
// colour from the blend constant and its depth from a collapsed viewport
// depth range, with one pipeline per set of cleared channels and layout.
#include <cstdint>
#include <string>

#include "webgpu/webgpu.h"
#include "zezedo/render_target_layout.hpp"

namespace zezedo::gfx::clear {

// Hashed and stored by the pipeline cache: its bytes are a stored format.
struct PipelineConfig {
  uint32_t version = 5;
  bool color = false;
  bool alpha = false;
  bool depth = false;
  uint8_t padding = 0;
};
static_assert(sizeof(PipelineConfig) == 8);

struct DrawData {
  uint64_t pipeline = 0;
  wgpu::Color color;
  float depth = 0;
  uint32_t x = 0, y = 0, width = 0, height = 0;
};

std::string shader_source(const PipelineConfig& config, const RenderTargetLayout& layout);
wgpu::RenderPipeline create_pipeline(const PipelineConfig& config, const RenderTargetLayout& layout);
void render(const DrawData& data, const wgpu::RenderPassEncoder& pass, const wgpu::Extent3D& targetSize);

}  // namespace zezedo::gfx::clear
