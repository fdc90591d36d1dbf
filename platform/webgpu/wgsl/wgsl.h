#pragma once
// WGSL to GLSL 4.50: the shader translator of the WebGPU layer's GL back end.
//
// A real front end (lexer, parser, resolver with WGSL's types, conversions and
// address spaces) and a GLSL writer for the subset of WGSL that our shaders
// use. A module outside that subset is refused with the line, the column and
// what is not supported; it is never translated into something that means
// less or other than the WGSL.
//
// What the GL side must do for the output to mean what the WGSL means:
// - glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE) on every context: positions
//   keep WebGPU's upper-left origin and [0, 1] depth, so gl_FragCoord, texture
//   rows and depth values need no flip in the shaders. With it, glFrontFace
//   takes WebGPU's front face as it is (ccw -> GL_CCW).
// - glProvokingVertex(GL_FIRST_VERTEX_CONVENTION): flat inputs take the
//   first vertex's value, as WebGPU's default.
// - @builtin(instance_index) needs GL_ARB_shader_draw_parameters (llvmpipe
//   has it): it counts from the draw's first instance, as in WebGPU.
// - Samplers bound to a depth texture's unit keep GL_TEXTURE_COMPARE_MODE
//   GL_NONE: depth textures are read as plain samplers (the value in .x).
// - Bind resources at the GL binding points reported in `Result` (chosen by
//   `Options::bindings`, else the default scheme below).
// - Fill the immediate block (a std140 uniform block) per draw when
//   `Result::immediate.size` is not 0.
// - Bind each combined sampler's texture and sampler object to its unit
//   (glBindTextureUnit + glBindSampler). textureLoad and textureDimensions
//   use one of the texture's combined samplers in that shader; a texture
//   never sampled there gets a sampler-less one (bind sampler 0).
//
// Thread safety: translate() has no state between calls; call it from any
// thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wgsl {

enum class Stage : uint8_t { Vertex, Fragment, Compute };

// Which GL binding namespace a resource lives in.
enum class GlSpace : uint8_t {
  UniformBlock,  // glBindBufferRange(GL_UNIFORM_BUFFER, ...)
  StorageBlock,  // glBindBufferRange(GL_SHADER_STORAGE_BUFFER, ...)
  TextureUnit,   // glBindTextureUnit / glBindSampler
};

enum class ResourceKind : uint8_t {
  UniformBuffer,          // var<uniform>: a std140 uniform block
  StorageBuffer,          // var<storage, read_write>: a std430 buffer block
  ReadOnlyStorageBuffer,  // var<storage, read> (or var<storage>): readonly std430
  Texture,                // texture_1d/2d/2d_array/3d/cube/multisampled_2d, texture_depth_*
  Sampler,                // sampler
  ComparisonSampler,      // sampler_comparison
};

enum class TextureDim : uint8_t { None, D1, D2, D2Array, D3, Cube, CubeArray };
enum class SampleType : uint8_t { None, Float, Sint, Uint, Depth };

// One @group/@binding variable that some entry point uses.
struct Resource {
  uint32_t group = 0;
  uint32_t binding = 0;
  ResourceKind kind = ResourceKind::UniformBuffer;
  std::string name;  // the WGSL variable's name
  // Buffers: the size of the store type by WGSL's layout rules (for an
  // array with a run-time size, the size of the fixed part plus one element),
  // i.e. the minimum binding size. 0 for textures and samplers.
  uint64_t minSize = 0;
  TextureDim dim = TextureDim::None;
  SampleType sampleType = SampleType::None;
  bool multisampled = false;
  // Buffers only: the GL binding point (in `space`). Textures and samplers
  // are bound through the units of `Result::combinedSamplers`.
  GlSpace space = GlSpace::UniformBlock;
  uint32_t glBinding = 0;
  uint8_t stages = 0;  // bit (1 << Stage) per entry point stage that uses it
};

// A texture and the sampler it is sampled with, turned into one GLSL
// sampler uniform. `samplerGroup`/`samplerBinding` are absent for a texture
// read only with textureLoad/textureDimensions: bind no sampler object there.
// The same texture with two samplers gives two combined samplers.
struct CombinedSampler {
  uint32_t textureGroup = 0;
  uint32_t textureBinding = 0;
  std::optional<uint32_t> samplerGroup;
  std::optional<uint32_t> samplerBinding;
  std::string glslName;  // the uniform's name in the GLSL
  uint32_t glUnit = 0;   // texture image unit
  uint8_t stages = 0;
};

// `var<immediate>`: a uniform block the GL layer fills per draw (the GL
// counterpart of immediate data / push constants). Its layout is WGSL's; the
// GLSL block has explicit offsets, so the bytes the WebGPU caller gives are
// uploaded unchanged.
struct ImmediateBlock {
  uint32_t size = 0;  // bytes; 0 when the module declares no immediates
  uint32_t glBinding = 0;
  std::string glslName;  // the uniform block's name
};

enum class Interpolation : uint8_t { Perspective, Linear, Flat };
enum class Sampling : uint8_t { Center, Centroid, Sample };

// One @location input or output of an entry point (struct members flattened).
struct StageVar {
  uint32_t location = 0;
  std::optional<uint32_t> blendSrc;  // @blend_src(0/1): dual-source output index
  std::string wgslType;              // e.g. "vec4<f32>"
  Interpolation interpolation = Interpolation::Perspective;
  Sampling sampling = Sampling::Center;
};

struct EntryPoint {
  std::string name;
  Stage stage = Stage::Vertex;
  std::string glsl;                                // a complete "#version 450 core" shader
  std::array<uint32_t, 3> workgroupSize{1, 1, 1};  // compute only
  std::vector<StageVar> inputs;                    // vertex attributes or inter-stage inputs
  std::vector<StageVar> outputs;                   // inter-stage outputs or colour targets
  std::vector<uint32_t> resources;                 // indices into Result::resources
  std::vector<uint32_t> combinedSamplers;          // indices into Result::combinedSamplers
  bool usesImmediates = false;
  bool writesFragDepth = false;
  bool dualSourceBlending = false;
  bool discards = false;
};

struct Error {
  uint32_t line = 0;    // 1-based, in the WGSL source
  uint32_t column = 0;  // 1-based, counted in bytes
  std::string message;  // what is wrong or not supported, e.g. "not supported: atomic types"
};

// An explicit GL binding point for one @group/@binding. For a texture it
// names the unit of its combined sampler(s): with more than one sampler, the
// first pair (in order of first use) takes it and further pairs take units
// after the highest unit in use.
struct BindingOverride {
  uint32_t group = 0;
  uint32_t binding = 0;
  uint32_t glBinding = 0;
};

// Default scheme, per GL namespace: glBinding = group * kGroupStride +
// binding, which keeps a bind group's slots fixed across pipelines (a layer
// may bind a group once and switch pipelines under it). Bindings at or past
// kGroupStride must be given by an override, else the module is refused. The
// immediate block takes uniform binding kDefaultImmediateBinding, past the
// four groups' slots. A sampler has no slot of its own: it is bound to the
// unit of each combined sampler it appears in.
// The scheme needs 65 uniform-buffer bindings, 64 storage-buffer bindings and
// 64 texture units (plus one per extra texture/sampler pair); llvmpipe's GL
// 4.5 has 90, 80 and 192.
inline constexpr uint32_t kGroupStride = 16;
inline constexpr uint32_t kDefaultImmediateBinding = 4 * kGroupStride;

struct Options {
  std::vector<BindingOverride> bindings;  // wins over the default scheme
  uint32_t immediateBinding = kDefaultImmediateBinding;
  // Entry points to translate; empty: all of the module's.
  std::vector<std::string> entryPoints;
  // Clamp run-time-sized and fixed-size array indices as WGSL requires
  // (robust access). Off only for measuring what the clamps cost.
  bool clampIndices = true;
};

struct Result {
  bool ok = false;
  Error error;  // set when !ok
  std::vector<EntryPoint> entryPoints;
  std::vector<Resource> resources;
  std::vector<CombinedSampler> combinedSamplers;
  ImmediateBlock immediate;
};

// Translates one WGSL module. Never throws and never crashes on bad input:
// a malformed or unsupported module gives ok == false and the first error.
Result translate(std::string_view source, const Options& options = {});

}  // namespace wgsl
