// Shader sources. GLSL comes with its own resource table; WGSL needs the
// translator, which fills the same table (GL binding points are chosen
// later from the pipeline layout either way).
#include "shader_source.h"

#include <cstdio>

namespace wgpu::detail {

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
    if (e.stage != ShaderStage::Vertex && e.stage != ShaderStage::Fragment && e.stage != ShaderStage::Compute) {
      err = "GLSL entry point \"" + std::string(e.name) + "\" has no single stage";
      return false;
    }
    m.entryPoints.push_back({e.name, e.code, e.stage, {e.workgroupSize[0], e.workgroupSize[1], e.workgroupSize[2]}});
  }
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
    r.name = m.resourceNames[i].c_str();
    m.resources.push_back(r);
  }
  if (src.immediateBlock) m.immediateBlock = src.immediateBlock;
  m.immediateSize = src.immediateSize;
  return true;
}

bool loadShaderSource(const ChainedStruct* chain, ShaderModuleObj& m, std::string& err) {
  if (auto* g = findChain(chain, SType::ShaderSourceGLSL)) return loadGLSL(*static_cast<const ShaderSourceGLSL*>(g), m, err);
  if (auto* w = findChain(chain, SType::ShaderSourceWGSL)) {
    m.wgsl = std::string(static_cast<const ShaderSourceWGSL*>(w)->code.view());
    // The WGSL translator is not linked into this layer yet; until it is,
    // WGSL modules are refused rather than accepted and never drawn.
    static bool told = false;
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
