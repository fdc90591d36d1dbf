// Bind-group and sampler cache lookups on the product's device (Null back
// end, headless): a hit is one hash of the descriptor and one probe, a
// lookup by key one probe. 10 repetitions, with minimum and median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/gfx/pipeline_cache/resource_cache.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"
#include "zezedo/lib/webgpu/render_texture.hpp"

namespace {

namespace zw = zezedo::webgpu;

// Each benchmark calls this first, requests its descriptors once untimed, then times repeated
// requests for the same ones. The bind-group benchmarks build their descriptors with Groups and
// empty the shared cache when they finish.
bool start() {
  // Runs once per process. A failed start is remembered too, so every later benchmark skips
  // instead of trying again.
  static const bool ok = [] {
    zezedo::g_config = ZezedoInitParams{};
    zezedo::g_config.msaa = 1;
    zezedo::g_config.maxTextureAnisotropy = 16;
    zezedo::g_config.logLevel = ZEZEDO_LOG_ERROR;
    zezedo::g_config.surface.type = ZEZEDO_SURFACE_HEADLESS;
    return zw::initialize(ZEZEDO_BACKEND_NULL, true);
  }();
  return ok;
}

// `count` descriptors on the copy layout, each with a texture of its own.
struct Groups {
  // Descriptors point into entries, and entries into textures, so neither vector may reallocate
  // once filling begins.
  std::vector<zw::TextureWithSampler> textures;
  std::vector<wgpu::BindGroupEntry> entries;
  std::vector<wgpu::BindGroupDescriptor> descriptors;

  explicit Groups(size_t count) : entries(count * 2) {
    // Without this, growth would move the elements and leave earlier sampler and view pointers
    // dangling.
    textures.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      textures.push_back(zw::create_render_texture(4, 4, false));
      // Each group owns two neighbouring entries: group 3 uses entries 6 and 7.
      wgpu::BindGroupEntry* e = &entries[i * 2];
      e[0].binding = 0;
      e[0].sampler = &textures[i].sampler;
      e[1].binding = 1;
      e[1].textureView = &textures[i].view;
      wgpu::BindGroupDescriptor d;
      d.layout = &zw::g_CopyBindGroupLayout;
      d.entryCount = 2;
      d.entries = e;
      descriptors.push_back(d);
    }
  }
};

void BindGroupRefHit(benchmark::State& state) {
  if (!start()) return state.SkipWithError("no device");
  Groups groups(size_t(state.range(0)));
  // Creation happens here, outside the timed loop.
  for (const auto& d : groups.descriptors) zezedo::gfx::bind_group_ref(d);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zezedo::gfx::bind_group_ref(groups.descriptors[i]));
    // Wraps without a division in the timed loop; with one descriptor the index stays 0.
    if (++i == groups.descriptors.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  // Groups is still alive here, and the next run brings new textures.
  zezedo::gfx::detail::clear_bind_group_cache();
}

void FindBindGroup(benchmark::State& state) {
  if (!start()) return state.SkipWithError("no device");
  Groups groups(size_t(state.range(0)));
  std::vector<uint64_t> keys;
  // Keys keep descriptor order, and the timed loop needs only them.
  for (const auto& d : groups.descriptors) keys.push_back(zezedo::gfx::bind_group_ref(d));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zezedo::gfx::find_bind_group(keys[i]));
    if (++i == keys.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  zezedo::gfx::detail::clear_bind_group_cache();
}

void SamplerRefHit(benchmark::State& state) {
  if (!start()) return state.SkipWithError("no device");
  wgpu::SamplerDescriptor d;
  d.magFilter = d.minFilter = wgpu::FilterMode::Linear;
  zezedo::gfx::sampler_ref(d);
  for (auto _ : state) benchmark::DoNotOptimize(zezedo::gfx::sampler_ref(d));
  state.SetItemsProcessed(state.iterations());
}

// Needs a non-empty vector; here it gets one value per repetition, ten in all.
double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Argument 1 repeats a single descriptor, while 1024 cycles through many cache entries.
BENCHMARK(BindGroupRefHit)
    ->Arg(1)
    ->Arg(1024)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minimum);
BENCHMARK(FindBindGroup)->Arg(1024)->Repetitions(10)->ReportAggregatesOnly(true)->ComputeStatistics("min", minimum);
BENCHMARK(SamplerRefHit)->Repetitions(10)->ReportAggregatesOnly(true)->ComputeStatistics("min", minimum);

}  // namespace
