/*
 * Hashes descriptors into 64-bit keys and keeps the GPU objects made from them in two maps, each
 * behind its own mutex. A bind group goes through bind_group_ref, which hashes, stamps the current
 * frame and creates on a miss; the returned key later fetches it through find_bind_group. A
 * sampler is handed back directly by sampler_ref. The sweep in expire_cached_bind_groups drops
 * bind groups by the age of their stamp.
 */
#include "zezedo/lib/gfx/pipeline_cache/resource_cache.hpp"
#include "zezedo/lib/gfx/frame/frame.hpp"

#include <absl/container/flat_hash_map.h>
#include <xxhash.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

#include "zezedo/lib/webgpu/gpu.hpp"

namespace zezedo::gfx {
namespace {

struct CachedBindGroup {
  wgpu::BindGroup bindGroup;
  uint32_t lastUsedFrame = 0;
};

std::mutex g_bindGroupCacheMutex;
absl::flat_hash_map<uint64_t, CachedBindGroup> g_cachedBindGroups;
std::mutex g_samplerCacheMutex;
absl::flat_hash_map<uint64_t, wgpu::Sampler> g_cachedSamplers;

// The descriptor's entry as the C record lays it out: handles by the
// objects they name, so two handles to one object hash alike.
struct RawEntry {
  const void* next;
  uint32_t binding;
  uint32_t padding;
  const void* buffer;
  uint64_t offset;
  uint64_t size;
  const void* sampler;
  const void* textureView;
};
// No implicit padding may slip in: the records are hashed as raw bytes, and unset bytes would give
// equal descriptors different keys.
static_assert(sizeof(RawEntry) == 56);

template <typename H>
const void* object_of(const H* handle) {
  return handle ? static_cast<const void*>(handle->Get()) : nullptr;
}

// The key covers the bytes from addressModeU through maxAnisotropy, so the label stays out and
// samplers that differ just by name share one object.
constexpr size_t SamplerKeyBytes = offsetof(wgpu::SamplerDescriptor, maxAnisotropy) + sizeof(uint16_t) -
                                   offsetof(wgpu::SamplerDescriptor, addressModeU);
static_assert(SamplerKeyBytes == 38);

}  // namespace

namespace detail {

uint64_t bind_group_key(const wgpu::BindGroupDescriptor& d) {
  struct {
    const void* layout;
    uint64_t entryCount;
  } head{object_of(d.layout), d.entryCount};
  static_assert(sizeof(head) == 16);
  // Layout and entry count seed the second hash, so equal entries under two layouts get different
  // keys.
  const uint64_t seed = XXH3_64bits_withSeed(&head, sizeof(head), 0);
  // Draws bind a handful of entries: those stay on the stack.
  std::array<RawEntry, 16> small;
  std::vector<RawEntry> large;
  RawEntry* entries = small.data();
  if (d.entryCount > small.size()) {
    large.resize(d.entryCount);
    entries = large.data();
  }
  for (size_t i = 0; i < d.entryCount; ++i) {
    const wgpu::BindGroupEntry& e = d.entries[i];
    entries[i] = {e.nextInChain,           e.binding, 0, object_of(e.buffer), e.offset, e.size, object_of(e.sampler),
                  object_of(e.textureView)};
  }
  return XXH3_64bits_withSeed(entries, d.entryCount * sizeof(RawEntry), seed);
}

uint64_t sampler_key(const wgpu::SamplerDescriptor& d) {
  const auto* first = reinterpret_cast<const uint8_t*>(&d) + offsetof(wgpu::SamplerDescriptor, addressModeU);
  return XXH3_64bits_withSeed(first, SamplerKeyBytes, 0);
}

void expire_cached_bind_groups() {
  std::lock_guard lock(g_bindGroupCacheMutex);
  const uint32_t frame = current_frame();
  if (g_cachedBindGroups.empty() || frame % 16 != 0) return;
  // Unused entries go on a frame divisible by 16 once they are 33 frames old: last used in frame
  // 15, dropped at 48; last used in 16, the age at 48 is 32, so it stays until the sweep at 64.
  // Unsigned subtraction keeps the age right when the counter wraps.
  absl::erase_if(g_cachedBindGroups, [frame](const auto& kv) { return frame - kv.second.lastUsedFrame >= 33; });
}

void clear_bind_group_cache() {
  std::lock_guard lock(g_bindGroupCacheMutex);
  g_cachedBindGroups.clear();
}

void shutdown_resource_cache() {
  {
    // The first lock is released before the second is taken, so the two mutexes are not held
    // together.
    std::lock_guard lock(g_bindGroupCacheMutex);
    g_cachedBindGroups.clear();
  }
  std::lock_guard lock(g_samplerCacheMutex);
  g_cachedSamplers.clear();
}

size_t cached_bind_group_count() {
  std::lock_guard lock(g_bindGroupCacheMutex);
  return g_cachedBindGroups.size();
}

}  // namespace detail

uint64_t bind_group_ref(const wgpu::BindGroupDescriptor& descriptor) {
  const uint64_t key = detail::bind_group_key(descriptor);
  std::lock_guard lock(g_bindGroupCacheMutex);
  const uint32_t frame = current_frame();
  if (auto it = g_cachedBindGroups.find(key); it != g_cachedBindGroups.end()) {
    it->second.lastUsedFrame = frame;
    return key;
  }
  // Made under the lock, so racing requests for one key make one object.
  g_cachedBindGroups.emplace(key, CachedBindGroup{webgpu::g_device.CreateBindGroup(&descriptor), frame});
  return key;
}

// A lookup does not refresh the stamp; a key kept across frames has to go through bind_group_ref
// again or its group ages out.
wgpu::BindGroup find_bind_group(uint64_t key) {
  std::lock_guard lock(g_bindGroupCacheMutex);
  const auto it = g_cachedBindGroups.find(key);
  return it == g_cachedBindGroups.end() ? wgpu::BindGroup() : it->second.bindGroup;
}

wgpu::Sampler sampler_ref(const wgpu::SamplerDescriptor& descriptor) {
  const uint64_t key = detail::sampler_key(descriptor);
  std::lock_guard lock(g_samplerCacheMutex);
  if (auto it = g_cachedSamplers.find(key); it != g_cachedSamplers.end()) return it->second;
  const auto [it, inserted] = g_cachedSamplers.emplace(key, webgpu::g_device.CreateSampler(&descriptor));
  return it->second;
}

}  // namespace zezedo::gfx
