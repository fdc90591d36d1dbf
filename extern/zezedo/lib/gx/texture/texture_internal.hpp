#pragma once
// What the copy cache and the per-object resolution share inside the GX
// texture layer: the factory, the statistics record and the calls each
// makes into the other's containers.

#include <cstdint>

#include "zezedo/lib/gx/texture/texture_cache.hpp"

namespace zezedo::gx {

const TextureFactory& texture_factory();
TextureStats& stats_record();

// Takes the pending invalidations and cache clears; a clear forgets every
// per-object resolution.
void apply_pending_invalidations();
void forget_object_resolutions();
// A copy texture left the copy cache: palettes applied to it go too.
void drop_palette_textures_of(const gfx::TextureRef& copy);
// The end of frame's sweep of entries unused for more than 600 frames.
void sweep_object_caches(uint64_t frame);
void shutdown_object_caches();
void object_cache_gauges();
// The packs' streaming step of the frame end.
TextureStats::Streaming process_pack_streaming();

}  // namespace zezedo::gx
