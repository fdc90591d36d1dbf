#pragma once
// Per-draw texture resolution: every texture map a draw's shader samples is
// bound to a GPU texture, taken from the binding already in place, an EFB
// copy (with its palette applied on the GPU for colour-index formats), the
// object cache, a texture-pack replacement, the content cache or a fresh
// decode, in that order.

#include <cstdint>

#include "zezedo/lib/gx/shader/shader_info.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/gx/texture/texture_cache.hpp"
#include "zezedo/texture_source_key.hpp"

namespace zezedo::gx {

// Writes `textureBinds` for every map in the shader's sampled set.
void resolve_sampled_textures(const ShaderInfo& info);

// What the texture packs answer for a texture object. `found` with a null
// texture: the replacement is registered but not loaded (or failed).
struct ReplacementAnswer {
  bool found = false;
  gfx::TextureRef texture;
  uint64_t id = 0;
};
struct ReplacementLookups {
  ReplacementAnswer (*by_pointer)(const GXTexObj_& texture);
  ReplacementAnswer (*by_source)(const GXTexObj_& texture, const zezedo::texture::TextureSourceKey& key);
  bool (*wants_source_keys)();
  // Once per frame, from the texture caches' end of frame.
  TextureStats::Streaming (*process_streaming)();
};
// The pack layer puts its lookups here; null: no packs.
void set_replacement_lookups(const ReplacementLookups* lookups);

namespace texture {

gfx::TextureRef resolve_static_texture(const GXTexObj_& texture);
gfx::TextureRef resolve_static_palette_texture(const GXTexObj_& texture, const GXTlutObj_& tlut);

// Replacement `id`'s texture arrived or went: the objects that used it
// resolve again.
void invalidate_replacement(uint64_t id);
uint64_t replacement_invalidations();

// Views of the caches for tests and diagnostics.
size_t object_cache_size();
// Bytes of the textures the object cache names, each entry counted whole.
uint64_t object_cache_bytes();
bool object_cache_holds(uint32_t id, uint64_t* replacementId = nullptr);
size_t tlut_cache_size();
// Dynamic palette textures and dependents of a palette id's entry.
bool tlut_cache_holds(uint32_t id, size_t* paletteTextures = nullptr, size_t* dependents = nullptr);
size_t content_cache_size();

}  // namespace texture

}  // namespace zezedo::gx
