#pragma once
// Process-wide caches of bind groups and samplers keyed by a hash of their
// descriptors. Draws refer to bind groups by key, so recorded frames hold
// no counted references; unused bind groups expire, samplers stay.
#include <cstdint>

#include "webgpu/webgpu.h"

namespace zezedo::gfx {

// Callers zero each entry, padding included, before filling it.
uint64_t bind_group_ref(const wgpu::BindGroupDescriptor& descriptor);
// Empty for a key that is not cached.
wgpu::BindGroup find_bind_group(uint64_t key);
wgpu::Sampler sampler_ref(const wgpu::SamplerDescriptor& descriptor);

namespace detail {

uint64_t bind_group_key(const wgpu::BindGroupDescriptor& descriptor);
uint64_t sampler_key(const wgpu::SamplerDescriptor& descriptor);
void expire_cached_bind_groups();
void clear_bind_group_cache();
void shutdown_resource_cache();
size_t cached_bind_group_count();

}  // namespace detail

}  // namespace zezedo::gfx
