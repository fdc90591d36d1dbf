#pragma once
// Fake pipeline builders: a GX configuration's state bytes say what its
// build gives (one pipeline, a pair, a failure), carry an id the builder
// records, and can hold the build until the test opens a gate. An uber
// configuration keeps no shader state, so it carries the id in its depth
// function (fixed-function state it keeps) and builds one pipeline at once.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "cache_support.h"
#include "zezedo/lib/gfx/frame/frame.hpp"
#include "zezedo/lib/gfx/pipeline_cache/pipeline_cache.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"

namespace cache_test {

enum class Gives : uint8_t { One = 0, Pair = 1, Fail = 2 };

inline zezedo::gx::PipelineConfig gx_config(uint32_t id, Gives gives = Gives::One, bool gated = false) {
  zezedo::gx::PipelineConfig c;
  config_bytes(c)[0] = uint8_t(gives);
  std::memcpy(&config_bytes(c)[1], &id, 4);
  config_bytes(c)[5] = gated;
  c.depthFunc = id;
  return c;
}

inline uint32_t id_of(const zezedo::gx::PipelineConfig& c) {
  if (zezedo::gx::is_uber_config(c)) return c.depthFunc;
  uint32_t id;
  std::memcpy(&id, &config_bytes(c)[1], 4);
  return id;
}

struct FakeBuilders {
  NullPipelines gpu;
  wgpu::RenderPipeline handle;
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint32_t> built;    // ids in build order
  std::vector<uint64_t> layouts;  // layout hash of each build
  std::vector<bool> uber;         // whether each build was of an uber-shader configuration
  int clearBuilds = 0;
  int started = 0;  // gated builds that have begun
  bool gateOpen = false;

  void install() {
    handle = gpu.make();
    zezedo::gfx::set_pipeline_builders({
        [this](const zezedo::gfx::clear::PipelineConfig&, const zezedo::gfx::RenderTargetLayout&) {
          std::lock_guard lock(m);
          clearBuilds++;
          return zezedo::gfx::CompiledPipeline{handle, {}};
        },
        [this](const zezedo::gx::PipelineConfig& c, const zezedo::gfx::RenderTargetLayout& l) {
          std::unique_lock lock(m);
          const bool uberConfig = zezedo::gx::is_uber_config(c);
          if (!uberConfig && config_bytes(c)[5]) {
            started++;
            cv.notify_all();
            cv.wait(lock, [this] { return gateOpen; });
          }
          built.push_back(id_of(c));
          layouts.push_back(l.hash);
          uber.push_back(zezedo::gx::is_uber_config(c));
          switch (uberConfig ? Gives::One : Gives(config_bytes(c)[0])) {
            case Gives::One:
              return zezedo::gfx::CompiledPipeline{handle, {}};
            case Gives::Pair:
              return zezedo::gfx::CompiledPipeline{handle, handle};
            default:
              return zezedo::gfx::CompiledPipeline{};
          }
        },
    });
  }
  void wait_started(int n) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return started >= n; });
  }
  void open_gate() {
    std::lock_guard lock(m);
    gateOpen = true;
    cv.notify_all();
  }
  std::vector<uint32_t> built_ids() {
    std::lock_guard lock(m);
    return built;
  }
};

inline zezedo::gfx::RenderTargetLayout layout(uint32_t colors = 1, uint32_t samples = 1, uint32_t width = 640) {
  zezedo::gfx::RenderTargetLayout l;
  l.colorCount = colors;
  for (uint32_t i = 0; i < colors; i++) {
    l.colors[i] = {i == 0 ? zezedo::gfx::AttachmentKind::Color : zezedo::gfx::AttachmentKind::Normal,
                   uint32_t(wgpu::TextureFormat::RGBA8Unorm), width, 480};
  }
  l.depthFormat = uint32_t(wgpu::TextureFormat::Depth32Float);
  l.sampleCount = samples;
  zezedo::gfx::detail::finalize_render_target_layout(l);
  return l;
}

// Sets the graphics configuration the scene layout is made from; its layout.
inline zezedo::gfx::RenderTargetLayout set_scene(uint32_t samples, bool normalBuffer = false,
                                                 wgpu::TextureFormat depth = wgpu::TextureFormat::Depth32Float) {
  auto& config = zezedo::webgpu::g_graphicsConfig;
  config.msaaSamples = samples;
  config.normalBuffer = normalBuffer;
  config.depthFormat = depth;
  return zezedo::gfx::scene_render_target_layout();
}

}  // namespace cache_test
