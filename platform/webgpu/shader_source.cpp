// Shader sources. GLSL comes with its own resource table; WGSL needs the
// translator, which fills the same table (GL binding points are chosen
// later from the pipeline layout either way).
#include "shader_source.h"

#include <cstdio>
#include <regex>
#include <string_view>

#ifdef QV_HAVE_WGSL
#include "webgpu/wgsl/wgsl.h"
#endif

namespace wgpu::detail {

#ifdef QV_HAVE_WGSL
// The translator's default binding scheme is ours (group * 16 + binding,
// immediates at 64), so its text needs no overrides; sampler units are set
// by name after linking like those of our own GLSL.
static_assert(wgsl::kGroupStride == kGLGroupStride && wgsl::kDefaultImmediateBinding == kGLImmediateBinding);

static ShaderStage stagesOf(uint8_t mask) {
  // The translator's enum values serve as bit positions in the mask: the stage with value n is
  // present when bit n is set. A resource used by several stages gets several flags, and an empty
  // mask gives None.
  ShaderStage s = ShaderStage::None;
  if (mask & (1 << uint8_t(wgsl::Stage::Vertex))) s |= ShaderStage::Vertex;
  if (mask & (1 << uint8_t(wgsl::Stage::Fragment))) s |= ShaderStage::Fragment;
  if (mask & (1 << uint8_t(wgsl::Stage::Compute))) s |= ShaderStage::Compute;
  return s;
}

static TextureSampleType sampleTypeOf(wgsl::SampleType t) {
  switch (t) {
    case wgsl::SampleType::Sint: return TextureSampleType::Sint;
    case wgsl::SampleType::Uint: return TextureSampleType::Uint;
    case wgsl::SampleType::Depth: return TextureSampleType::Depth;
    default: return TextureSampleType::Float;
  }
}

// Turns the translator's result into the same tables loadGLSL fills. The result is local, so names
// that have to last are copied into the module.
static bool loadWGSL(std::string_view code, ShaderModuleObj& m, std::string& err) {
  wgsl::Result r = wgsl::translate(code);
  if (!r.ok) {
    err = "WGSL line " + std::to_string(r.error.line) + ", column " + std::to_string(r.error.column) + ": " + r.error.message;
    return false;
  }
  for (auto& e : r.entryPoints) {
    ShaderStage st = e.stage == wgsl::Stage::Vertex ? ShaderStage::Vertex : e.stage == wgsl::Stage::Fragment ? ShaderStage::Fragment : ShaderStage::Compute;
    // A fragment output with blend source index 1 means dual-source blending. The flag is kept for
    // fragment entry points only.
    bool second = false;
    for (const wgsl::StageVar& o : e.outputs) second = second || o.blendSrc == 1u;
    ShaderModuleObj::Entry entry{e.name, e.glsl, st, {e.workgroupSize[0], e.workgroupSize[1], e.workgroupSize[2]},
                                 st == ShaderStage::Fragment && second};
    entry.usesKnown = true;
    // An entry point lists its resources as indices into the shared table; they are turned into
    // group and binding pairs, and an index outside the table is skipped. usesKnown tells readers
    // that the list is filled in, so an empty one means no resources.
    for (uint32_t i : e.resources)
      if (i < r.resources.size()) entry.uses.push_back({r.resources[i].group, r.resources[i].binding});
    m.entryPoints.push_back(std::move(entry));
  }
  for (auto& x : r.resources)
    if (x.minSize) m.bufferMins.push_back({x.group, x.binding, x.minSize});
  // Names are kept beside the resources at first, because the name pointers can be set only once
  // the strings are in their final place.
  std::vector<std::pair<GLSLResource, std::string>> res;
  for (auto& x : r.resources) {
    GLSLResource g;
    g.group = x.group;
    g.binding = x.binding;
    g.stages = stagesOf(x.stages);
    switch (x.kind) {
      case wgsl::ResourceKind::UniformBuffer: g.kind = GLSLResourceKind::UniformBuffer; break;
      case wgsl::ResourceKind::StorageBuffer: g.kind = GLSLResourceKind::StorageBuffer; break;
      case wgsl::ResourceKind::ReadOnlyStorageBuffer: g.kind = GLSLResourceKind::ReadOnlyStorageBuffer; break;
      default: continue;  // textures and samplers come as combined samplers
    }
    res.push_back({g, x.name});
  }
  for (auto& c : r.combinedSamplers) {
    GLSLResource g;
    g.group = c.textureGroup;
    g.binding = c.textureBinding;
    g.stages = stagesOf(c.stages);
    // A texture that is read without a sampler has no sampler group and becomes a plain Texture;
    // its sampler numbers then stay 0 and carry no meaning.
    g.kind = c.samplerGroup ? GLSLResourceKind::CombinedSampler : GLSLResourceKind::Texture;
    g.samplerGroup = c.samplerGroup.value_or(0);
    g.samplerBinding = c.samplerBinding.value_or(0);
    // The combined entry lacks the sample type and the comparison flag, so both are looked up in
    // the resource table by group and binding.
    for (auto& x : r.resources) {
      if (x.group == c.textureGroup && x.binding == c.textureBinding) g.sampleType = sampleTypeOf(x.sampleType);
      if (c.samplerGroup && x.group == *c.samplerGroup && x.binding == *c.samplerBinding)
        g.comparison = x.kind == wgsl::ResourceKind::ComparisonSampler;
    }
    res.push_back({g, c.glslName});
  }
  // Each resource keeps a c_str pointer into this vector. Without the reserve, growth could move
  // the strings, and short ones stored inside the string object would change address, leaving
  // earlier pointers dangling.
  m.resourceNames.reserve(res.size());
  for (auto& [g, name] : res) {
    m.resourceNames.push_back(name);
    g.name = m.resourceNames.back().c_str();
    m.resources.push_back(g);
  }
  if (r.immediate.size) {
    m.immediateBlock = r.immediate.glslName;
    m.immediateSize = r.immediate.size;
  }
  return true;
}
#endif

// Our own GLSL names its second blend source with a layout index of 1.
static bool declaresSecondSource(std::string_view code) {
  // Compiled once, on first use. It matches text such as "layout(location = 0, index = 1) out";
  // the word boundary after the 1 keeps index = 10 from matching.
  static const std::regex index1(R"(layout\s*\([^)]*\bindex\s*=\s*1\b[^)]*\)\s*out\b)");
  return std::regex_search(code.begin(), code.end(), index1);
}

// On failure the module may already hold some entry points or names, so a caller that gets false
// should not use its contents.
static bool loadGLSL(const ShaderSourceGLSL& src, ShaderModuleObj& m, std::string& err) {
  m.glsl = true;
  if (src.entryPointCount == 0) {
    err = "GLSL source has no entry points";
    return false;
  }
  for (size_t i = 0; i < src.entryPointCount; i++) {
    const GLSLEntryPoint& e = src.entryPoints[i];
    if (!e.name || !e.code) {
      err = "GLSL entry point " + std::to_string(i) + " has no name or no text";
      return false;
    }
    // The stage is a set of flags, so comparing with each single value refuses both an empty set
    // and a combination such as Vertex with Fragment.
    if (e.stage != ShaderStage::Vertex && e.stage != ShaderStage::Fragment && e.stage != ShaderStage::Compute) {
      err = "GLSL entry point \"" + std::string(e.name) + "\" has no single stage";
      return false;
    }
    m.entryPoints.push_back({e.name, e.code, e.stage, {e.workgroupSize[0], e.workgroupSize[1], e.workgroupSize[2]},
                             e.stage == ShaderStage::Fragment && declaresSecondSource(e.code)});
  }
  // The names are copied in a first pass and pointed to in a second, when the vector no longer
  // grows.
  m.resourceNames.reserve(src.resourceCount);
  for (size_t i = 0; i < src.resourceCount; i++) {
    if (!src.resources[i].name) {
      err = "GLSL resource " + std::to_string(i) + " has no name";
      return false;
    }
    m.resourceNames.push_back(src.resources[i].name);
  }
  for (size_t i = 0; i < src.resourceCount; i++) {
    GLSLResource r = src.resources[i];
    // The copied record still points to the caller's name; it is redirected to the module's own
    // string so that it outlasts the descriptor.
    r.name = m.resourceNames[i].c_str();
    m.resources.push_back(r);
  }
  if (src.immediateBlock) m.immediateBlock = src.immediateBlock;
  m.immediateSize = src.immediateSize;
  return true;
}

// GLSL is looked for first, so a chain with both kinds uses the GLSL and ignores the WGSL. On
// false, err holds the reason.
bool loadShaderSource(const ChainedStruct* chain, ShaderModuleObj& m, std::string& err) {
  if (auto* g = findChain(chain, SType::ShaderSourceGLSL)) return loadGLSL(*static_cast<const ShaderSourceGLSL*>(g), m, err);
  if (auto* w = findChain(chain, SType::ShaderSourceWGSL)) {
    // The text is stored in the module before translation, so it is there even when the source is
    // refused.
    m.wgsl = std::string(static_cast<const ShaderSourceWGSL*>(w)->code.view());
#ifdef QV_HAVE_WGSL
    return loadWGSL(m.wgsl, m, err);
#endif
    // The WGSL translator is not linked into this layer yet; until it is,
    // WGSL modules are refused rather than accepted and never drawn.
    static bool told = false;
    // The note on stderr appears once per process, while err is set for each refused module.
    if (!told) {
      told = true;
      std::fprintf(stderr, "[webgpu] WGSL shader modules are refused: no WGSL translator in this build\n");
    }
    err = "WGSL is not supported by this build (no translator)";
    return false;
  }
  err = "no shader source in the descriptor chain";
  return false;
}

}  // namespace wgpu::detail
