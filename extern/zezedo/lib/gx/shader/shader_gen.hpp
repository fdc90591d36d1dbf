#pragma once
// WGSL for GX draws: one module per shader configuration, with exactly the
// code that configuration needs. Pure text building, no state between
// calls, so compile threads call it at will.

#include <cstdint>
#include <string>
#include <string_view>

#include "webgpu/webgpu.h"
#include "zezedo/lib/gx/shader/pipeline_config.hpp"
#include "zezedo/render_target_layout.hpp"

namespace zezedo::gx {

constexpr uint32_t kNoNormalTarget = 0xFFFFFFFF;

// Shared by every generated module and the uber shader: the storage loaders,
// attribute fetches and the 8-bit TEV wrap.
std::string_view shader_library();

std::string build_shader_source(const ShaderConfig& config, DstAlphaMode mode, uint32_t normalLocation);
// "GX Shader {:x}" of the configuration, normal-target location and mode.
std::string shader_label(const ShaderConfig& config, DstAlphaMode mode, uint32_t normalLocation);
// Index of the layout's last normal target, kNoNormalTarget without one.
uint32_t normal_target_location(const gfx::RenderTargetLayout& layout);
// A module on the shared device; the caller owns it.
wgpu::ShaderModule build_shader(const ShaderConfig& config, const gfx::RenderTargetLayout& layout, DstAlphaMode mode);

// The uber configuration a draw configuration belongs to (itself when it is one).
PipelineConfig uber_pipeline_config(const PipelineConfig& config);
// The uber shader for an uber configuration (see uber_pipeline_config):
// every configuration of its class, read from the uber uniform block.
std::string build_uber_shader_source(const PipelineConfig& config, DstAlphaMode mode, uint32_t normalLocation);
// "GX Ubershader {expansion} {z-freeze} {mode} {normal location or -1}".
std::string uber_shader_label(const PipelineConfig& config, DstAlphaMode mode, uint32_t normalLocation);
wgpu::ShaderModule build_uber_shader(const PipelineConfig& config, const gfx::RenderTargetLayout& layout,
                                     DstAlphaMode mode);

// The parts of the generator, for tests and the uber shader.
enum class NbtSlice : uint8_t { Normal = 0, Binormal = 1, Tangent = 2 };
struct AttrAddress {
  std::string offset;
  const char* buffer;
  bool littleEndian;
};
std::string vtx_attr(const ShaderConfig& config, uint32_t attr);
AttrAddress attr_address(const AttrConfig& a, uint32_t attr, std::string_view vidx, uint32_t stride, uint32_t extra,
                         uint32_t within);
std::string fetch_attr(const AttrConfig& a, const char* buffer, std::string_view offset, bool le);
std::string fetch_fixed16_attr(const char* fn, const AttrConfig& a, const char* buffer, std::string_view offset,
                               bool le);
std::string attr_load(const ShaderConfig& config, uint32_t attr, std::string_view vidx);
std::string attr_load_nbt_slice(const ShaderConfig& config, NbtSlice slice, std::string_view vidx);
std::string lighting_func(const ShaderConfig& config, const ColorChannelConfig& cc, uint32_t channel, bool alpha);

}  // namespace zezedo::gx
