#pragma once
// The GX layer's cache of EFB-copy textures under a byte budget, the bind
// generation that tells draws their texture bindings are stale, evictions,
// the end of a texture frame and the texture statistics.

#include <cstdint>
#include <span>
#include <string>

#include "zezedo/lib/gx/shader/shader_info.hpp"
#include "zezedo/lib/gx/state/gx.hpp"

namespace zezedo::gx {

struct TextureStats {
  uint64_t uploadedBytes = 0;
  uint64_t hashedBytes = 0;
  uint64_t objectCacheHits = 0;
  uint64_t contentCacheHits = 0;
  uint64_t replacementHits = 0;
  uint64_t texturesCreated = 0;
  uint64_t contentEvictions = 0;
  uint64_t contentCacheBytes = 0;    // gauge
  uint64_t contentCacheEntries = 0;  // gauge
  uint64_t copyCacheBytes = 0;       // gauge: unpinned
  uint64_t copyCacheEntries = 0;     // gauge: unpinned
  uint64_t copyTextureHits = 0;
  uint64_t copyTexturesCreated = 0;
  uint64_t copyTexturesRetired = 0;
  uint64_t copyPinnedBytes = 0;  // gauge
  struct Streaming {
    uint64_t pendingLoads = 0;
    uint64_t publishedTextures = 0;
    uint64_t publishedBytes = 0;
  } streaming;
};
// The live record: readers see it change.
TextureStats* texture_stats();

// How textures and texture bind groups are made. The device layer puts its
// GPU textures here; until then textures are records without GPU memory and
// draws get no bind group. A null member takes the stand-in's.
struct TextureFactory {
  bool (*needs_conversion)(uint32_t format);
  gfx::TextureRef (*new_conv_texture)(uint32_t width, uint32_t height, uint32_t format, const std::string& label);
  gfx::TextureRef (*new_render_texture)(uint32_t width, uint32_t height, uint32_t format, const std::string& label);
  // With `palette` the data is a palette of `width` entries.
  gfx::TextureRef (*new_static_texture_2d)(uint32_t width, uint32_t height, uint32_t mips, uint32_t gxFormat,
                                           std::span<const uint8_t> data, bool palette,
                                           const std::string& label) = nullptr;
  // The bind group of the texture bindings a shader samples; 0 for none.
  uint64_t (*build_bind_groups)(const ShaderInfo& info) = nullptr;
};
// Null puts the stand-in back.
void set_texture_factory(const TextureFactory* factory);

void clear_copy_texture_cache();
void evict_copy_texture(const void* dst);
// The stream's evictions: the object's or palette's cached textures go, and
// the maps and slots naming it are marked so their next load counts.
void evict_texture_object(uint32_t id);
void evict_tlut_object(uint32_t id);
// Any thread: forget every per-object resolution at the next resolution.
void clear_static_texture_cache();
uint64_t static_texture_cache_generation();

// The copy cache's entry for a copy of that key, its texture made or
// reused at that size.
GXState::CopyTextureRef& resolve_copy_texture(const GXState::CopyTextureKey& key);

namespace texture {
// Frames ended so far; copies of one frame share it.
uint64_t frame_count();
void end_frame();
// Any thread: bindings are rebuilt at the next resolution.
void invalidate_bindings();
uint64_t current_bind_generation();
void invalidate_replacement(uint64_t id);
uint64_t replacement_invalidations();
void shutdown();
void set_copy_cache_budget_for_testing(uint64_t bytes);
void set_content_cache_budget_for_testing(uint64_t bytes);
// Copy cache entries, newest first: (key, pinned).
size_t copy_cache_size();
bool copy_cache_holds(const GXState::CopyTextureKey& key, bool* pinned = nullptr);
}  // namespace texture

// The GX part of the layer's shutdown: every texture map and palette slot
// back to its default, every texture binding released, the texture caches
// emptied; the rest of the state record stays.
void shutdown();

}  // namespace zezedo::gx
