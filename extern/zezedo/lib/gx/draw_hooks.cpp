#include "gx/draw_hooks.hpp"

#include "gx/placement.hpp"
#include "gx/texture/texture_cache.hpp"
#include "log_limit.hpp"
#include "logging.hpp"

namespace zezedo::gx {

namespace {

constexpr Module Log{"zezedo::gx"};

RepeatLimit sConfig{1}, sTextures{1}, sUniform{1};

DrawConfig configure(uint32_t, uint32_t, const gfx::RenderTargetLayout&, bool) {
  if (sConfig.allow()) Log.warn("pipelines are not configured yet: draws are recorded without a pipeline");
  DrawConfig c;
  c.fogRange = g_gxState.fog.rangeEnabled;
  return c;
}

bool pipeline_ready(uint64_t) { return false; }

uint64_t bind_textures(const DrawConfig&) {
  if (sTextures.allow()) Log.warn("textures are not resolved yet: draws are recorded without a texture bind group");
  return 0;
}

// Copies, palette loads and replacement changes advance it, so draws bind again.
uint32_t bind_generation() { return uint32_t(texture::current_bind_generation()); }

// The empty range leaves the cached size at 0, so push_gx_draw calls this again for each draw.
gfx::Range build_uniform(const DrawConfig&, bool) {
  if (sUniform.allow()) Log.warn("uniform blocks are not packed yet: draws are recorded without one");
  return {};
}

}  // namespace

DrawHooks stand_in_draw_hooks() { return {placement::place_draw, configure, pipeline_ready, bind_textures, bind_generation, build_uniform}; }

DrawHooks g_drawHooks = stand_in_draw_hooks();

}  // namespace zezedo::gx
