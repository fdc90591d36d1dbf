#pragma once
// Texture replacement packs in Dolphin's naming: keys and file names, the
// registry of replacements and pack folders, prefetch, and whether a texture
// has a replacement.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "zezedo/texture_source_key.hpp"

namespace zezedo::gx {
struct GXTexObj_;
struct GXTlutObj_;
}  // namespace zezedo::gx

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
