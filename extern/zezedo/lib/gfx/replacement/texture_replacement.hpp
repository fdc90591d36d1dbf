#pragma once
// Texture replacement packs inside the layer: the per-draw lookup, names,
// the loader workers and per-frame streaming. What a host program calls is
// in zezedo/texture_replacement.hpp.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zezedo/lib/gfx/replacement/replacement_upload.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/texture_replacement.hpp"

namespace zezedo::gfx::texture_replacement {

struct ReplacementTexture {
  TextureRef texture;  // null: loading, or failed
  uint64_t id = 0;
};

std::optional<ReplacementTexture> find_pointer_replacement(const gx::GXTexObj_& texture);
std::optional<ReplacementTexture> find_source_replacement(const gx::GXTexObj_& texture,
                                                          const zezedo::texture::TextureSourceKey& key);
bool should_build_source_key();
bool has_replacement(const gx::GXTexObj_& texture, const gx::GXTlutObj_& tlut);
bool has_replacement(const gx::GXTexObj_& texture);

std::string build_texture_replacement_name(const gx::GXTexObj_& texture);
std::string build_texture_replacement_name(const zezedo::texture::TextureSourceKey& key);

struct StreamingStats {
  uint64_t pendingLoads = 0;
  uint64_t publishedTextures = 0;
  uint64_t publishedBytes = 0;
};
// Once per frame, from the texture caches' end of frame.
StreamingStats process_streaming();
void shutdown();

namespace testing {
void set_workers_paused(bool paused);
void set_worker_count(uint32_t count);
bool wait_for_completions(uint64_t id, uint32_t count, uint32_t timeoutMs);
// Decoded bytes the loader holds now; the bound they wait for (0: the usual).
uint64_t decoded_bytes_held();
void set_decoded_bytes_bound(uint64_t bytes);
}  // namespace testing

}  // namespace zezedo::gfx::texture_replacement
