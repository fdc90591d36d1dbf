#pragma once
// Texture replacement packs in Dolphin's naming: keys and file names, the
// registry of replacements and pack folders, the per-draw lookup and
// texture dumping, the loader workers, prefetch and per-frame streaming.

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
#include "zezedo/lib/gx/texture/texture_source_key.hpp"

namespace zezedo::texture {

inline constexpr uint64_t kTextureWildcard = 0xFFFFFFFFFFFFFFFFull;
inline constexpr uint64_t kTlutWildcard = 0xFFFFFFFFFFFFFFFEull;

struct TexturePointerKey {
  const void* data = nullptr;
  bool operator==(const TexturePointerKey&) const = default;
};

using ReplacementKey = std::variant<TexturePointerKey, TextureSourceKey>;

struct SourceKeyHash {
  size_t operator()(const TextureSourceKey& key) const;
};
struct ReplacementKeyHash {
  size_t operator()(const ReplacementKey& key) const;
};

// The last path component, read as a pack file name.
std::optional<TextureSourceKey> parse_replacement_filename(std::string_view name);

struct RawTextureReplacement {
  const void* data = nullptr;  // in the GX or host format `format` names
  uint64_t size = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mips = 0;
  uint32_t format = 0;
  std::string_view name;
};

struct VirtualFileSource {
  // Fills the vector with the file's bytes; runs on loader threads.
  bool (*read)(void* user, const char* path, std::vector<uint8_t>& out) = nullptr;
  void* user = nullptr;
};

struct ReplacementOptions {
  int32_t priority = 0;
};

struct ReplacementRegistration {
  uint64_t id = 0;  // 0: nothing registered
  ReplacementKey key = TexturePointerKey{};
};

struct ReplacementGroup {
  std::vector<ReplacementRegistration> registrations;
};

ReplacementRegistration register_replacement(const ReplacementKey& key, const RawTextureReplacement& raw,
                                             const ReplacementOptions& options);
ReplacementRegistration register_virtual_replacement(std::string_view virtualPath, const VirtualFileSource& source,
                                                     const ReplacementOptions& options);
void unregister_replacement(const ReplacementRegistration& registration);
void unregister_replacements(std::span<const ReplacementRegistration> registrations);
void unregister_replacements(const ReplacementGroup& group);
void unregister_replacements(const ReplacementKey& key);
void clear_replacements();
void set_replacement_priority_floor(int32_t floor);

ReplacementGroup load_replacement_directory(const std::filesystem::path& folder, const ReplacementOptions& options);
void reload_replacement_directory(const std::filesystem::path& folder, ReplacementGroup& group,
                                  const ReplacementOptions& options);

struct PrefetchStatus {
  uint64_t total = 0;
  uint64_t done = 0;
  uint64_t bytes = 0;
  bool full = false;
};
void prefetch_replacements(uint64_t budgetBytes);
void clear_prefetched_replacements();
PrefetchStatus prefetch_status();

// A null palette takes the one the state's slot named by the texture holds.
bool has_replacement(const gx::GXTexObj_* texture, const gx::GXTlutObj_* tlut);

}  // namespace zezedo::texture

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
}  // namespace testing

}  // namespace zezedo::gfx::texture_replacement
