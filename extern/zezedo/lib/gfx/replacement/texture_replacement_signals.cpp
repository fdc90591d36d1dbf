// The replacement side's request to forget per-object resolutions, handed
// to the GX texture caches.
#include "zezedo/lib/gfx/replacement/texture_replacement_internal.hpp"
#include "zezedo/lib/gx/texture/texture_cache.hpp"

namespace zezedo::texture {
void request_static_cache_clear() { gx::clear_static_texture_cache(); }
}  // namespace zezedo::texture
