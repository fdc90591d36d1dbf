// Stand-ins for the texture caches' two invalidation inputs until those
// caches exist: each request is counted, nothing is cached to forget yet.
#include <atomic>
#include <mutex>

#include "gfx/texture_replacement_internal.hpp"

namespace zezedo::gx {

namespace {
std::atomic<uint64_t> s_staticCacheGeneration{0};
std::atomic<uint64_t> s_replacementInvalidations{0};
std::once_flag s_noCaches;

void note() {
  std::call_once(s_noCaches, [] {
    zezedo::texture::Log.info("texture_replacement: the texture caches are not built yet; their invalidations are "
                              "only counted");
  });
}
}  // namespace

void clear_static_texture_cache() {
  note();
  s_staticCacheGeneration.fetch_add(1);
}
uint64_t static_texture_cache_generation() { return s_staticCacheGeneration.load(); }

namespace texture {
void invalidate_replacement(uint64_t) {
  note();
  s_replacementInvalidations.fetch_add(1);
}
uint64_t replacement_invalidations() { return s_replacementInvalidations.load(); }
}  // namespace texture

}  // namespace zezedo::gx

namespace zezedo::texture {
void request_static_cache_clear() { gx::clear_static_texture_cache(); }
}  // namespace zezedo::texture
