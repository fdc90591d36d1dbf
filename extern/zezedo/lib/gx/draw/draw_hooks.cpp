/*
 * Supplies the default functions through which the draw path reaches placement, pipeline
 * configuration, texture binding and uniform packing. configure derives a draw's shader facts from
 * the current state and then asks for pipelines through g_drawHooks, not by calling the functions
 * beside it, so lookups assigned later take effect. The default lookups only compute keys, and
 * pipeline_ready answers false for every one.
 */
#include "zezedo/lib/gx/draw/draw_hooks.hpp"

#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gx/placement/placement.hpp"
#include "zezedo/lib/gx/shader/uniform.hpp"
#include "zezedo/lib/gx/texture/texture_cache.hpp"
#include "zezedo/lib/gx/texture/texture_internal.hpp"
#include "zezedo/lib/gx/texture/texture_resolve.hpp"

namespace zezedo::gx {

namespace {

constexpr Module Log{"zezedo::gx"};

RepeatLimit sPipelines{1};

// Until the pipeline cache runs nothing builds pipelines: the key is
// returned and never becomes ready.
uint64_t find_pipeline(const PipelineConfig& config, const gfx::RenderTargetLayout& layout, bool) {
  if (sPipelines.allow())
    Log.warn("the pipeline cache is not running: GX pipelines are requested but never built, draws are recorded "
             "without one");
  return pipeline_key(config, layout.hash);
}

uint64_t find_uber_pipeline(const PipelineConfig& config, const gfx::RenderTargetLayout& layout) {
  // Works on a copy, so the draw's own configuration keeps its kind; only the key sees the uber
  // kind.
  PipelineConfig u = config;
  u.kind = kPipelineKindUber;
  return find_pipeline(u, layout, false);
}

DrawConfig configure(uint32_t prim, uint32_t fmt, const gfx::RenderTargetLayout& layout, bool uber) {
  DrawConfig c;
  populate_pipeline_config(c.pipelineConfig, prim, fmt);
  const ShaderConfig& shader = c.pipelineConfig.shaderConfig;
  // Each step needs the one before: the shader configuration must be populated first, and
  // check_draw_config reads the finished info.
  c.info = build_shader_info(shader, g_uniformAlignment);
  c.zeroTexCoords = check_draw_config(shader, c.info, g_gxState.numTexGens);
  c.fogRange = shader.fog_range_adjust();
  c.usedTexMaps = c.info.usedTexMaps;
  c.indTexMaps = c.info.indTexMaps;
  c.uniformSize = c.info.uniformSize;
  c.pipeline = g_drawHooks.find_pipeline(c.pipelineConfig, layout, g_gxState.drawsBlocking);
  if (uber) c.uberPipeline = g_drawHooks.find_uber_pipeline(c.pipelineConfig, layout);
  return c;
}

bool pipeline_ready(uint64_t) { return false; }

uint64_t bind_textures(const DrawConfig& config) {
  // Textures are resolved first, so that the bind groups are built from their current state.
  resolve_sampled_textures(config.info);
  return texture_factory().build_bind_groups(config.info);
}

// Copies, palette loads and replacement changes advance it, so draws bind again.
uint32_t bind_generation() { return uint32_t(texture::current_bind_generation()); }

gfx::Range pack_uniform(const DrawConfig& config, bool uber) {
  return uber ? build_uber_uniform(config.pipelineConfig.shaderConfig, config.info) : build_uniform(config.info);
}

}  // namespace

uint32_t g_uniformAlignment = 256;

DrawHooks stand_in_draw_hooks() {
  // Filled by position, so the order here must follow the members of DrawHooks.
  return {placement::place_draw, configure, find_pipeline, find_uber_pipeline, pipeline_ready, bind_textures, bind_generation, pack_uniform};
}

DrawHooks g_drawHooks = stand_in_draw_hooks();

}  // namespace zezedo::gx
