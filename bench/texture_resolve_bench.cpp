// Per-draw texture resolution of eight sampled maps, without a device (the
// textures are records): the binding still current, a hit in the object
// cache after an invalidation, and a content-cache hit that hashes every
// map's 256x256 RGBA8 texels. 10 repetitions, with minimum and median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/gx/texture/texture_cache.hpp"
#include "zezedo/lib/gx/texture/texture_resolve.hpp"

namespace {

namespace gx = zezedo::gx;

constexpr uint32_t kSize = 256;
std::vector<std::vector<uint8_t>> g_texels;

void quiet(ZezedoLogLevel, const char*, const char*, uint32_t) {}

gx::ShaderInfo eight_maps(uint32_t version) {
  zezedo::g_config.logCallback = quiet;
  gx::texture::shutdown();
  g_texels.assign(8, std::vector<uint8_t>(kSize * kSize * 4));
  for (uint32_t i = 0; i < 8; ++i) {
    std::fill(g_texels[i].begin(), g_texels[i].end(), uint8_t(i * 31 + 1));
    gx::GXTexObj_& t = gx::g_gxState.textures[i];
    t = {};
    t.data = g_texels[i].data();
    t.width = t.height = kSize;
    t.fmt = 6;
    t.id = version ? i + 1 : 0;
    t.version = version;
  }
  gx::ShaderInfo info;
  info.usedTexMaps = 0xFF;
  gx::resolve_sampled_textures(info);
  return info;
}

void BindingCurrent(benchmark::State& state) {
  const gx::ShaderInfo info = eight_maps(1);
  for (auto _ : state) gx::resolve_sampled_textures(info);
  state.SetItemsProcessed(state.iterations() * 8);
}

void ObjectCacheHit(benchmark::State& state) {
  const gx::ShaderInfo info = eight_maps(1);
  for (auto _ : state) {
    gx::texture::invalidate_bindings();
    gx::resolve_sampled_textures(info);
  }
  state.SetItemsProcessed(state.iterations() * 8);
}

void ContentCacheHit(benchmark::State& state) {
  const gx::ShaderInfo info = eight_maps(0);  // anonymous: hashed every time
  for (auto _ : state) {
    gx::texture::invalidate_bindings();
    gx::resolve_sampled_textures(info);
  }
  state.SetItemsProcessed(state.iterations() * 8);
  state.SetBytesProcessed(state.iterations() * 8 * int64_t(kSize) * kSize * 4);
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BindingCurrent)->Repetitions(10)->ReportAggregatesOnly(true)->ComputeStatistics("min", minimum);
BENCHMARK(ObjectCacheHit)->Repetitions(10)->ReportAggregatesOnly(true)->ComputeStatistics("min", minimum);
BENCHMARK(ContentCacheHit)->Repetitions(10)->ReportAggregatesOnly(true)->ComputeStatistics("min", minimum);

}  // namespace

BENCHMARK_MAIN();
