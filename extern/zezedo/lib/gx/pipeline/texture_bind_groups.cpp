/*
 * Builds the texture bind group for a draw from the bindings held in g_gxState and returns a
 * reference to it. The layout and the placeholder objects are created on first use, kept in
 * s_shared under a mutex and reused until they are released. The next build after a release
 * creates them again on the current device.
 */
#include "zezedo/lib/gx/pipeline/texture_bind_groups.hpp"

#include <mutex>

#include "zezedo/lib/gfx/pipeline_cache/resource_cache.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"

namespace zezedo::gfx {
uint16_t g_forcedAnisotropy = 1;
}

namespace zezedo::gx {

namespace {

// Made with the first bind group of a device and released with it.
struct Shared {
  wgpu::BindGroupLayout layout;
  wgpu::Sampler emptySampler;
  wgpu::Texture emptyTexture;
  wgpu::TextureView emptyView;
};
Shared s_shared;
std::mutex s_sharedMutex;

const Shared& shared() {
  std::lock_guard lock(s_sharedMutex);
  // The layout doubles as the "already created" flag, so clearing s_shared is enough to have
  // everything built again.
  if (s_shared.layout) return s_shared;
  using S = wgpu::ShaderStage;
  wgpu::BindGroupLayoutEntry entries[16];
  for (uint32_t n = 0; n < 8; ++n) {
    // Map n takes binding 2n for its texture and 2n + 1 for its sampler, so map 3 uses 6 and 7.
    // build_bind_groups must number its entries the same way.
    entries[2 * n].binding = 2 * n;
    entries[2 * n].visibility = S::Fragment;
    entries[2 * n].texture.sampleType = wgpu::TextureSampleType::Float;
    entries[2 * n].texture.viewDimension = wgpu::TextureViewDimension::e2D;
    entries[2 * n + 1].binding = 2 * n + 1;
    entries[2 * n + 1].visibility = S::Fragment;
    entries[2 * n + 1].sampler.type = wgpu::SamplerBindingType::Filtering;
  }
  // Equal to the pipeline layout's group 2, so the two are interchangeable.
  wgpu::BindGroupLayoutDescriptor ld;
  ld.label = "GX Texture Bind Group Layout";
  ld.entryCount = 16;
  ld.entries = entries;
  s_shared.layout = webgpu::g_device.CreateBindGroupLayout(&ld);

  wgpu::SamplerDescriptor sd;
  sd.label = "Empty sampler";
  sd.lodMaxClamp = 32;
  sd.maxAnisotropy = 1;
  s_shared.emptySampler = gfx::sampler_ref(sd);

  wgpu::TextureDescriptor td;
  td.label = "Empty texture";
  td.size = {1, 1, 1};
  td.format = wgpu::TextureFormat::RGBA8Unorm;
  td.usage = wgpu::TextureUsage::TextureBinding;
  s_shared.emptyTexture = webgpu::g_device.CreateTexture(&td);
  s_shared.emptyView = s_shared.emptyTexture.CreateView();
  return s_shared;
}

}  // namespace

gfx::TextureBind* get_texture(uint32_t map) { return &g_gxState.textureBinds[map]; }

uint64_t build_bind_groups(const ShaderInfo& info) {
  const uint8_t maps = info.usedTexMaps | info.indTexMaps;
  if (!maps || !webgpu::g_device) return 0;
  const Shared& s = shared();
  gfx::SamplerLimits limits;
  limits.maxAnisotropy = webgpu::g_graphicsConfig.textureAnisotropy;
  limits.forcedAnisotropy = gfx::g_forcedAnisotropy;
  wgpu::BindGroupEntry entries[16];
  // The entries point into this array, so it has to outlive the bind_group_ref call below.
  wgpu::Sampler samplers[8];
  for (uint32_t n = 0; n < 8; ++n) {
    const gfx::TextureBind& bind = g_gxState.textureBinds[n];
    // A map counts as bound only if the shader uses it and it has a texture with a view. The
    // others still need an entry, because the layout has 16.
    const bool bound = (maps & (1u << n)) && bind.texture && bind.texture->view;
    entries[2 * n].binding = 2 * n;
    entries[2 * n].textureView = const_cast<wgpu::TextureView*>(bound ? &bind.texture->view : &s.emptyView);
    samplers[n] = bound ? gfx::sampler_ref(bind.get_descriptor(limits)) : s.emptySampler;
    entries[2 * n + 1].binding = 2 * n + 1;
    entries[2 * n + 1].sampler = &samplers[n];
  }
  wgpu::BindGroupDescriptor d;
  d.label = "GX Texture Bind Group";
  d.layout = const_cast<wgpu::BindGroupLayout*>(&s.layout);
  d.entryCount = 16;
  d.entries = entries;
  return gfx::bind_group_ref(d);
}

void release_bind_group_objects() {
  std::lock_guard lock(s_sharedMutex);
  s_shared = {};
}

}  // namespace zezedo::gx
