#include "zezedo/lib/gx/texture/texture_cache.hpp"

#include <atomic>
#include <mutex>
#include <optional>

#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/core/lru_cache.hpp"
#include "zezedo/lib/gx/state/pending.hpp"
#include "zezedo/lib/gx/texture/texture_internal.hpp"

namespace zezedo::gx {

namespace {

constexpr Module Log{"zezedo::gx"};
constexpr uint64_t kCopyBudget = gfx::RenderTextureCacheLimits.maxBytes;

// Width and height go into separate halves of one word, so 64x32 and 32x64 feed different values
// into the mix.
struct CopyKeyHash {
  size_t operator()(const GXState::CopyTextureKey& k) const {
    uint64_t h = k.destination * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t(k.width) << 32 | k.height) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h ^= uint64_t(k.format) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    return size_t(h);
  }
};

TextureStats s_stats;
uint64_t s_frameCount = 0;
uint64_t s_bindGeneration = 1;
// Other threads only add to these counters; apply_pending_invalidations moves them into the plain
// s_bindGeneration.
std::atomic<uint64_t> s_pendingInvalidations{0};
std::atomic<uint64_t> s_pendingCacheClears{0};
// A running total that shutdown leaves alone, so generations remembered by callers stay
// comparable.
std::atomic<uint64_t> s_cacheClears{0};

// The cache's callback for a copy that leaves it: palette textures made from that copy go with it.
void retire_copy_texture(const GXState::CopyTextureRef& value) {
  drop_palette_textures_of(value.texture);
  ++s_stats.copyTexturesRetired;
}

using CopyCache = gfx::LruCache<GXState::CopyTextureKey, GXState::CopyTextureRef, CopyKeyHash>;
CopyCache s_copyCache{gfx::RenderTextureCacheLimits, retire_copy_texture};

std::once_flag s_standInNote, s_noBindGroups, s_pinnedOverBudget;

gfx::TextureRef stand_in_record(uint32_t width, uint32_t height, uint32_t mips, uint32_t format,
                                const std::string& label) {
  std::call_once(s_standInNote, [] { Log.info("textures are records without GPU memory until a device exists"); });
  auto t = std::make_shared<gfx::TextureObject>();
  t->width = width;
  t->height = height;
  t->gxFormat = format;
  t->label = label;
  t->format = gfx::TextureFormat::RGBA8Unorm;
  t->mipCount = mips;
  return t;
}
gfx::TextureRef stand_in_texture(uint32_t width, uint32_t height, uint32_t format, const std::string& label) {
  return stand_in_record(width, height, 1, format, label);
}
gfx::TextureRef stand_in_static(uint32_t width, uint32_t height, uint32_t mips, uint32_t format,
                                std::span<const uint8_t>, bool, const std::string& label) {
  return stand_in_record(width, height, mips, format, label);
}
bool stand_in_needs_conversion(uint32_t) { return false; }
uint64_t stand_in_bind_groups(const ShaderInfo&) {
  std::call_once(s_noBindGroups, [] { Log.info("no device: draws are recorded without a texture bind group"); });
  return 0;
}

const TextureFactory kStandIn{stand_in_needs_conversion, stand_in_texture, stand_in_texture, stand_in_static,
                              stand_in_bind_groups};
TextureFactory s_factory = kStandIn;

// Widened before multiplying so large sizes cannot overflow 32 bits. 640x480 counts as 1,228,800
// bytes; a null texture counts as 0.
uint64_t texture_bytes(const gfx::TextureRef& t) {
  // RGBA8 or BGRA8: four bytes a texel, one level.
  return t ? uint64_t(t->width) * t->height * 4 : 0;
}

// Recomputed from the cache instead of tracked, so it has to run after each operation that changes
// entries or pins.
void gauges() {
  s_stats.copyCacheBytes = s_copyCache.total_bytes() - s_copyCache.pinned_bytes();
  s_stats.copyCacheEntries = s_copyCache.size() - s_copyCache.pinned_count();
  s_stats.copyPinnedBytes = s_copyCache.pinned_bytes();
}

// Pinned copies are the newest at their address; games that move their
// copy destinations would pile them up without end, so they count against
// the budget too: past it the least recently used unpinned copy goes first,
// then the oldest pinned one with its address's entry.
void enforce_budget(const std::optional<GXState::CopyTextureKey>& fresh) {
  while (s_copyCache.total_bytes() > s_copyCache.limits().maxBytes) {
    auto unpinned = s_copyCache.end(), pinned = s_copyCache.end();
    for (auto it = s_copyCache.begin(); it != s_copyCache.end(); ++it) {
      // The list runs newest first and the walk does not stop early, so each iterator ends on the
      // oldest entry of its kind. The fresh key is passed over because the caller is about to use
      // it.
      if (!it->pinned)
        unpinned = it;
      else if (!fresh || !(it->key == *fresh))
        pinned = it;
    }
    if (unpinned != s_copyCache.end()) {
      s_copyCache.erase(unpinned);
      continue;
    }
    // Only the fresh copy is left. It may exceed the budget alone; without this return the loop
    // would never end.
    if (pinned == s_copyCache.end()) return;
    std::call_once(s_pinnedOverBudget,
                   [] { Log.warn("copy textures past the copy budget: the oldest copy destinations are dropped"); });
    // Copied because the key is still needed to find the address's entry. That entry is removed
    // only if it names this very copy, not a newer size at the same address.
    const GXState::CopyTextureKey key = pinned->key;
    auto e = g_gxState.copyTextures.find(key.destination);
    if (e != g_gxState.copyTextures.end() && e->second.key == key) g_gxState.copyTextures.erase(e);
    s_copyCache.erase(pinned);
  }
}

}  // namespace

// exchange() reads and zeroes in one step, so a request arriving meanwhile is kept for the next
// call. Cache clears raise the generation too, since bindings may name textures that were
// forgotten.
void apply_pending_invalidations() {
  const uint64_t clears = s_pendingCacheClears.exchange(0, std::memory_order_acq_rel);
  const uint64_t invalidations = s_pendingInvalidations.exchange(0, std::memory_order_acq_rel);
  if (clears) forget_object_resolutions();
  s_bindGeneration += clears + invalidations;
  // Zero is never handed out, even after the counter wraps.
  if (s_bindGeneration <= 1) s_bindGeneration = 1;
}

TextureStats* texture_stats() { return &s_stats; }
TextureStats& stats_record() { return s_stats; }
const TextureFactory& texture_factory() { return s_factory; }

void set_texture_factory(const TextureFactory* factory) {
  s_factory = factory ? *factory : kStandIn;
  if (!s_factory.needs_conversion) s_factory.needs_conversion = kStandIn.needs_conversion;
  if (!s_factory.new_conv_texture) s_factory.new_conv_texture = kStandIn.new_conv_texture;
  if (!s_factory.new_render_texture) s_factory.new_render_texture = kStandIn.new_render_texture;
  if (!s_factory.new_static_texture_2d) s_factory.new_static_texture_2d = kStandIn.new_static_texture_2d;
  if (!s_factory.build_bind_groups) s_factory.build_bind_groups = kStandIn.build_bind_groups;
}

// Resolving 640x480 and then 320x240 at one address unpins the larger texture but leaves it
// cached; going back to 640x480 is a hit if the budget has not dropped it.
GXState::CopyTextureRef& resolve_copy_texture(const GXState::CopyTextureKey& key) {
  auto found = s_copyCache.find(key);
  // Pinned before the old size is unpinned, because that unpin may trim the cache and could
  // otherwise take the texture wanted here.
  if (found) s_copyCache.pin(*found);
  GXState::CopyTextureRef& entry = g_gxState.copyTextures[key.destination];
  if (entry.texture && !(entry.key == key)) s_copyCache.unpin(entry.key);
  // The unpin may have trimmed; look again.
  found = s_copyCache.find(key);
  if (!found) {
    gfx::TextureRef t = s_factory.needs_conversion(key.format)
                            ? s_factory.new_conv_texture(key.width, key.height, key.format, "Copy Conv Texture")
                            : s_factory.new_render_texture(key.width, key.height, 6, "Resolved Texture");
    const uint64_t size = texture_bytes(t);
    GXState::CopyTextureRef value;
    value.texture = t;
    value.key = key;
    found = s_copyCache.insert(key, value, size, true);
    ++s_stats.copyTexturesCreated;
  } else {
    ++s_stats.copyTextureHits;
  }
  enforce_budget(key);
  found = s_copyCache.find(key);
  // The lookup cannot fail: this key is pinned, and enforce_budget skips it.
  GXState::CopyTextureRef& value = (*found)->value;
  // Raised on hits as well: the texture object is the same, but a new copy goes into it.
  ++value.copyVersion;
  // The budget may have dropped this address's entry; take it again.
  GXState::CopyTextureRef& e = g_gxState.copyTextures[key.destination];
  e.texture = value.texture;
  e.copyVersion = value.copyVersion;
  e.key = key;
  e.lastCopyFrame = s_frameCount;
  gauges();
  texture::invalidate_bindings();
  return e;
}

void evict_copy_texture(const void* dst) {
  ++g_pending.evictions;
  const auto pointer = uint64_t(reinterpret_cast<uintptr_t>(dst));
  g_gxState.copyTextures.erase(pointer);
  for (auto it = s_copyCache.begin(); it != s_copyCache.end();) {
    // Taken before the erase, which invalidates `it`. The walk covers the whole cache because
    // several sizes can share one destination.
    auto next = std::next(it);
    if (it->key.destination == pointer) s_copyCache.erase(it);
    it = next;
  }
  gauges();
  texture::invalidate_bindings();
}

void clear_copy_texture_cache() {
  g_gxState.copyTextures.clear();
  while (!s_copyCache.empty()) s_copyCache.erase(s_copyCache.begin());
  s_copyCache.set_tick(0);
  gauges();
  texture::invalidate_bindings();
}

// Only counts the request. The object caches are cleared when the generation is next read or the
// frame ends, so callers on other threads never touch them directly.
void clear_static_texture_cache() {
  s_pendingCacheClears.fetch_add(1, std::memory_order_release);
  s_cacheClears.fetch_add(1, std::memory_order_relaxed);
}
uint64_t static_texture_cache_generation() { return s_cacheClears.load(std::memory_order_relaxed); }

namespace texture {

void invalidate_bindings() {
  // The field in g_pending is a plain integer, so atomic_ref makes this increment safe against
  // other atomic ones.
  std::atomic_ref<uint64_t>(g_pending.invalidations).fetch_add(1);
  s_pendingInvalidations.fetch_add(1, std::memory_order_release);
}

// Not a plain read: pending requests are applied first, and the generation itself is not atomic,
// so two threads must not call this at once.
uint64_t current_bind_generation() {
  apply_pending_invalidations();
  return s_bindGeneration;
}

uint64_t frame_count() { return s_frameCount; }

void end_frame() {
  // Kept in a local because the next line wipes the statistics; the gauges are refilled at the end
  // for the same reason.
  const TextureStats::Streaming streaming = process_pack_streaming();
  s_stats = TextureStats{};
  s_stats.streaming = streaming;
  ++s_frameCount;
  apply_pending_invalidations();
  sweep_object_caches(s_frameCount);
  s_copyCache.tick();
  gauges();
  object_cache_gauges();
}

void shutdown() {
  // Goes first because it writes statistics and queues an invalidation; the resets below then
  // clear both.
  clear_copy_texture_cache();
  // Undoes a budget set through set_copy_cache_budget_for_testing.
  s_copyCache.set_max_bytes(kCopyBudget);
  shutdown_object_caches();
  s_frameCount = 0;
  s_bindGeneration = 1;
  s_pendingInvalidations.store(0, std::memory_order_release);
  s_pendingCacheClears.store(0, std::memory_order_release);
  s_stats = TextureStats{};
}

void set_copy_cache_budget_for_testing(uint64_t bytes) {
  s_copyCache.set_max_bytes(bytes);
  // No key is protected here, so even the newest pinned copy can be dropped.
  enforce_budget(std::nullopt);
  gauges();
}

size_t copy_cache_size() { return s_copyCache.size(); }

// `pinned` is written only when the key is found.
bool copy_cache_holds(const GXState::CopyTextureKey& key, bool* pinned) {
  for (auto it = s_copyCache.begin(); it != s_copyCache.end(); ++it)
    if (it->key == key) {
      if (pinned) *pinned = it->pinned;
      return true;
    }
  return false;
}

}  // namespace texture

void shutdown() {
  g_gxState.textures.fill(GXTexObj_{});
  g_gxState.tluts.fill(GXTlutObj_{});
  g_gxState.textureBinds.fill(gfx::TextureBind{});
  // The qualifier matters: a bare shutdown() would call this function again.
  texture::shutdown();
}

}  // namespace zezedo::gx
