#pragma once
// The two records a GX pipeline depends on: the shader configuration and the
// fixed-function state around it. The pipeline cache hashes them as raw
// bytes and stores them as blobs, so the layout is fixed and every padding
// byte is zero.

#include <array>
#include <cstddef>
#include <cstdint>

#include "zezedo/lib/gx/state/gx.hpp"

namespace zezedo::gx {

struct AttrConfig {
  uint8_t type = 0;  // 0 none, 1 direct, 2 8-bit index, 3 16-bit index
  uint8_t count = 0xFF;
  uint8_t compType = 0xFF;
  uint8_t offset = 0;
  uint8_t arrayStride = 0;
  uint8_t frac = 0;
  uint8_t littleEndian = 1;
  uint8_t nbt3 = 0;
};
static_assert(sizeof(AttrConfig) == 8);

static_assert(sizeof(ColorChannelConfig) == 20);
static_assert(sizeof(TcgConfig) == 20);
static_assert(sizeof(IndStage) == 16);

// Flags byte of ShaderConfig.
enum ShaderFlags : uint8_t {
  LineModeMask = 0x3,  // 0 triangles, 1 lines, 2 line strip, 3 points
  FogRangeAdjust = 0x4,
  ZFreezeFlag = 0x8,
  // Depth is tested and written before texturing, and the alpha test can
  // fail: a pixel the alpha test drops still writes its depth.
  EarlyDepthFlag = 0x10,
};

struct ShaderConfig {
  uint8_t fogType = 0;
  uint8_t vertexSize = 0;
  uint8_t flags = 0;
  uint8_t pad0 = 0;
  std::array<AttrConfig, GX_VA_MAX_ATTR> attrs{};
  std::array<std::array<uint32_t, 4>, 4> tevSwapTable{};
  std::array<TevStage, 16> tevStages{};
  uint32_t numTevStages = 0;
  std::array<ColorChannelConfig, 4> colorChannels{};
  std::array<TcgConfig, 8> tcgs{};
  std::array<uint32_t, 5> alphaCompare{};
  std::array<IndStage, 4> indStages{};
  uint32_t numIndStages = 0;

  uint32_t line_mode() const { return flags & LineModeMask; }
  bool fog_range_adjust() const { return flags & FogRangeAdjust; }
  bool z_freeze() const { return flags & ZFreezeFlag; }
  bool early_depth() const { return flags & EarlyDepthFlag; }
};
static_assert(sizeof(ShaderConfig) == 2720);
static_assert(offsetof(ShaderConfig, attrs) == 0x004);
static_assert(offsetof(ShaderConfig, tevSwapTable) == 0x0D4);
static_assert(offsetof(ShaderConfig, tevStages) == 0x114);
static_assert(offsetof(ShaderConfig, numTevStages) == 0x954);
static_assert(offsetof(ShaderConfig, colorChannels) == 0x958);
static_assert(offsetof(ShaderConfig, tcgs) == 0x9A8);
static_assert(offsetof(ShaderConfig, alphaCompare) == 0xA48);
static_assert(offsetof(ShaderConfig, indStages) == 0xA5C);
static_assert(offsetof(ShaderConfig, numIndStages) == 0xA9C);

constexpr uint32_t kPipelineConfigVersion = 13;
constexpr uint32_t kPipelineKindDraw = 1;
constexpr uint32_t kPipelineKindUber = 0x52424555;  // "UEBR"
constexpr uint32_t kNoDstAlpha = 0xFFFFFFFF;

struct PipelineConfig {
  uint32_t version = kPipelineConfigVersion;
  uint32_t kind = kPipelineKindDraw;
  ShaderConfig shaderConfig{};
  uint32_t depthFunc = 0;
  uint32_t cullMode = 0;
  uint32_t blendMode = 0;
  uint32_t blendFacSrc = 0;
  uint32_t blendFacDst = 0;
  uint32_t blendOp = 0;
  uint32_t dstAlpha = kNoDstAlpha;
  float depthBias = 0;
  float depthBiasSlope = 0;
  float depthBiasClamp = 0;
  uint8_t depthCompare = 0;
  uint8_t depthUpdate = 0;
  uint8_t alphaUpdate = 0;
  uint8_t colorUpdate = 0;
};
static_assert(sizeof(PipelineConfig) == 2772);
static_assert(offsetof(PipelineConfig, shaderConfig) == 8);
static_assert(offsetof(PipelineConfig, depthFunc) == 2728);
static_assert(offsetof(PipelineConfig, cullMode) == 2732);
static_assert(offsetof(PipelineConfig, blendMode) == 2736);
static_assert(offsetof(PipelineConfig, blendFacSrc) == 2740);
static_assert(offsetof(PipelineConfig, blendFacDst) == 2744);
static_assert(offsetof(PipelineConfig, blendOp) == 2748);
static_assert(offsetof(PipelineConfig, dstAlpha) == 2752);
static_assert(offsetof(PipelineConfig, depthBias) == 2756);
static_assert(offsetof(PipelineConfig, depthBiasSlope) == 2760);
static_assert(offsetof(PipelineConfig, depthBiasClamp) == 2764);
static_assert(offsetof(PipelineConfig, depthCompare) == 2768);
static_assert(offsetof(PipelineConfig, depthUpdate) == 2769);
static_assert(offsetof(PipelineConfig, alphaUpdate) == 2770);
static_assert(offsetof(PipelineConfig, colorUpdate) == 2771);

enum class DstAlphaMode : uint8_t { None = 0, Constant = 1, DualSource = 2 };

struct PipelineOptions {
  DstAlphaMode dstAlphaMode = DstAlphaMode::None;
  bool colorWrite = true;
  bool alphaWrite = true;
  bool depthWrite = true;
};
static_assert(sizeof(PipelineOptions) == 4);

// All bytes zero, then the defaults a fresh configuration carries.
void default_shader_config(ShaderConfig& out);
// Fills `out` from the GX state for one draw of `primitive` in vertex
// format `format`.
void populate_pipeline_config(PipelineConfig& out, uint32_t primitive, uint32_t format);
// Clears konstant selections that no stage input reads, so configurations
// loaded from storage hash like freshly built ones.
void normalize_pipeline_config(PipelineConfig& config);
// Whether the alpha compare {comp0, ref0, op, comp1, ref1} drops any pixel.
bool alpha_test_may_fail(const std::array<uint32_t, 5>& alphaCompare);
// Range check of a stored configuration before it is used.
bool pipeline_config_valid(const PipelineConfig& config);
// The key a configuration's pipelines go by for a render-target layout:
// the layout hash hashed with the configuration's bytes as the seed.
uint64_t pipeline_key(const PipelineConfig& config, uint64_t layoutHash);

inline bool is_uber_config(const PipelineConfig& config) { return config.kind == kPipelineKindUber; }

// The configuration's bytes after its version and kind, where tools and
// tests put tags of their own.
inline uint8_t* config_bytes(PipelineConfig& c) { return reinterpret_cast<uint8_t*>(&c.shaderConfig); }
inline const uint8_t* config_bytes(const PipelineConfig& c) { return reinterpret_cast<const uint8_t*>(&c.shaderConfig); }

}  // namespace zezedo::gx
