// Draw submission: one decoded draw into a recorded draw command, reusing
// what the draw before built while its inputs stay unchanged.

#include <algorithm>
#include <cmath>
#include <list>

#include "zezedo/lib/gx/draw/draw.hpp"

namespace zezedo::gx {

// Fills a DrawData from the global GX state and pushes it as a draw command, getting the pipeline,
// texture bindings and uniform block through g_drawHooks. push_gx_draw works in a fixed order,
// configuration, textures, shader choice, then uniforms, because the earlier steps may set
// DirtyUniforms for the last one. Results stay in sDrawCache and are redone when a dirty flag, the
// target layout or a generation changes. clear_draw_cache drops ranges already pushed, while
// reset_draw_state empties the cache and the fog tables.
uint8_t g_uberMode = 1;

namespace {

GXState& S() { return g_gxState; }

DrawCache sDrawCache;

// Holds every input of a fog table, so equal keys mean equal tables and a hit needs no
// recomputation.
struct FogKey {
  std::array<uint16_t, 10> rangeK{};
  float center = 0;
  float viewportWidth = 0;
  uint32_t targetWidth = 0;
  bool operator==(const FogKey&) const = default;
};
FogKey sFogKey;

struct FogRangeLutEntry {
  FogKey key;
  std::vector<float> table;
};
std::list<FogRangeLutEntry> sFogRangeLuts;  // oldest first, at most 32

const FogRangeLutEntry& fog_table(const FogKey& key) {
  for (const FogRangeLutEntry& e : sFogRangeLuts)
    if (e.key == key) return e;
  // Eviction goes by age of insertion: a hit above does not move its entry. The returned reference
  // holds until its entry is popped here or the list is cleared.
  if (sFogRangeLuts.size() >= 32) sFogRangeLuts.pop_front();
  FogRangeLutEntry e{key, std::vector<float>(key.targetWidth)};
  float kf[10];
  for (uint32_t i = 0; i < 5; ++i) {
    // Each pair is stored swapped: kf[0] comes from rangeK[1] and kf[1] from rangeK[0]. A raw 64
    // is 1.0.
    kf[2 * i] = key.rangeK[2 * i + 1] / 64.0f;
    kf[2 * i + 1] = key.rangeK[2 * i] / 64.0f;
  }
  for (uint32_t j = 0; j < key.targetWidth; ++j) {
    float x = ((j + 0.5f) / key.viewportWidth) * 2 - 1;
    float d = std::fabs(x - key.center);
    // At the centre d is 0 and t is 9, which picks kf[9]; from d = 1 outward t is 0 and picks
    // kf[0]. In between, d = 0.5 gives t = 4.5, the mean of kf[4] and kf[5].
    float t = std::clamp(9 - 9 * d, 0.0f, 9.0f);
    uint32_t i = uint32_t(std::floor(t)), i1 = std::min(i + 1, 9u);
    float f = t - float(i);
    float k = std::max(kf[i] * (1 - f) + kf[i1] * f, 0.000001f);
    e.table[j] = std::sqrt((x - key.center) * (x - key.center) + k * k) / k;
  }
  sFogRangeLuts.push_back(std::move(e));
  return sFogRangeLuts.back();
}

uint32_t fog_range_base() {
  const GXState& s = S();
  float lw = std::max(s.logicalViewport.width, 1.0f), rw = std::max(s.renderViewport.width, 1.0f);
  FogKey key{s.fog.rangeK, 2 * (s.fog.rangeCenter - s.logicalViewport.left) / lw - 1 + 2 * s.renderViewport.left / rw,
             rw, gfx::get_render_target_layout().width()};
  DrawCache& c = sDrawCache;
  if (!c.fogValid || !(key == sFogKey)) {
    const FogRangeLutEntry& e = fog_table(key);
    c.fogRange = gfx::push_storage(e.table.data(), uint32_t(e.table.size() * sizeof(float)));
    sFogKey = key;
    c.fogValid = true;
  }
  // Turns the byte offset into an index of floats: offset 256 becomes 64.
  return c.fogRange.offset / 4;
}

bool use_uber(DrawCache& c) {
  switch (g_uberMode) {
    case 0:
      return false;
    case 2:
      return true;
    default:
      // The uber pipeline is used only while it is ready and the draw's own is not; with neither
      // ready the draw keeps its own. A positive answer is remembered until push_gx_draw
      // configures again.
      if (c.pipelineReady) return false;
      c.pipelineReady = g_drawHooks.pipeline_ready(c.pipeline);
      if (c.pipelineReady) return false;
      return g_drawHooks.pipeline_ready(c.uberPipeline);
  }
}

}  // namespace

const DrawCache& draw_cache() { return sDrawCache; }

namespace fifo {

void push_gx_draw(uint32_t prim, uint32_t fmt, uint16_t n, gfx::Range vertices, gfx::Range indices,
                  uint32_t indexCount) {
  GXState& s = S();
  uint32_t kind = topology_kind(prim);
  // Returning here leaves the dirty flags set, so pending changes still reach the next recorded
  // draw.
  if (s.cullMode == 3 && kind == 0) return;

  DrawData d;
  d.immediates.vtx_start = vertices.offset;
  d.immediates.current_pnmtx = s.currentPnMtx;
  for (uint32_t attr = GX_VA_POS; attr <= GX_VA_TEX7; ++attr) {
    if (s.vtxDesc[attr] != 2 && s.vtxDesc[attr] != 3) continue;
    ArrayState& a = s.arrays[attr];
    if (uploaded_range(a).size == 0) {
      uint64_t readable = array_readable_size(a);
      if (readable) a.uploaded = pack_range(gfx::push_storage(a.data, uint32_t(readable)));
    }
    d.immediates.array_start[attr - GX_VA_POS] = uploaded_range(a).offset;
  }

  DrawCache& c = sDrawCache;
  gfx::RenderTargetLayout layout = gfx::get_render_target_layout();
  if (!c.valid || (s.dirty & DirtyPipeline) || c.configFmt != fmt || c.configKind != kind ||
      c.layoutHash != layout.hash) {
    DrawConfig before = c.config;
    bool wasValid = c.valid;
    c.config = g_drawHooks.configure(prim, fmt, layout, g_uberMode != 0);
    if (g_uberMode == 0) c.config.uberPipeline = 0;
    c.pipelineReady = false;
    c.layoutHash = layout.hash;
    c.configFmt = fmt;
    c.configKind = kind;
    c.valid = true;
    s.dirty = uint8_t((s.dirty & ~DirtyPipeline) | DirtyUniforms);
    // Only the low eight bits, one per texture map, decide whether to bind again: going from 0x01
    // to 0x03 does, a change above bit 7 does not.
    if (!wasValid || (before.usedTexMaps & 0xFF) != (c.config.usedTexMaps & 0xFF) ||
        (before.indTexMaps & 0xFF) != (c.config.indTexMaps & 0xFF))
      c.bindGeneration = 0;
  }
  c.pipeline = c.config.pipeline;
  c.uberPipeline = c.config.uberPipeline;

  uint32_t generation = g_drawHooks.bind_generation();
  if ((s.dirty & DirtyTextures) || c.bindGeneration != generation) {
    uint64_t groups = g_drawHooks.bind_textures(c.config);
    if (groups != c.bindGroups) s.dirty |= DirtyUniforms;
    c.bindGroups = groups;
    c.bindGeneration = generation;
    s.dirty &= uint8_t(~DirtyTextures);
  }

  bool uber = use_uber(c);
  // The uniform block is built for one kind of shader, so switching between uber and own pipeline
  // needs a new one.
  if (uber != c.usedUber) s.dirty |= DirtyUniforms;
  if (uber) gfx::detail::count_uber_draw();
  if ((s.dirty & DirtyUniforms) || c.uniformRange.size == 0) {
    c.uniformRange = g_drawHooks.build_uniform(c.config, uber);
    c.usedUber = uber;
    c.zFreezeGeneration = s.zFreezeGeneration;
    c.nbtGeneration = s.nbtGeneration;
    s.dirty &= uint8_t(~DirtyUniforms);
  }

  if (c.config.fogRange) d.immediates.fog_range_base = fog_range_base();
  s.dirty &= uint8_t(~DirtyArrays);

  // For n = 6 this gives 6 instances for kind 3, 5 for kind 2, 3 for kind 1 and 1 otherwise.
  d.instanceCount = kind == 3 ? n : kind == 2 ? n - 1u : kind == 1 ? n / 2u : 1u;
  c.lastFmt = fmt;
  c.lastKind = kind;
  d.pipeline = uber ? c.uberPipeline : c.pipeline;
  d.bindGroups = c.bindGroups;
  d.vertRange = vertices;
  d.idxRange = indices;
  d.uniformRange = c.uniformRange;
  d.vertexCount = n;
  d.indexCount = indexCount;
  d.dstAlpha = s.dstAlpha;
  gfx::push_draw_command(d);
}

// Forgets ranges in pushed storage but keeps the configuration and the computed fog tables, so the
// next draw pushes data again without working it out anew.
void clear_draw_cache() {
  DrawCache& c = sDrawCache;
  c.bindGeneration = 0;
  c.uniformRange = {};
  c.fogRange = {};
  c.fogValid = false;
  for (ArrayState& a : S().arrays) a.uploaded = 0;
}

size_t fog_range_table_count() { return sFogRangeLuts.size(); }

void reset_draw_state() {
  sDrawCache = {};
  sFogKey = {};
  sFogRangeLuts.clear();
  reset_depth_reference();
}

}  // namespace fifo
}  // namespace zezedo::gx
