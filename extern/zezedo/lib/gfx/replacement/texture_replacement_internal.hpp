#pragma once
// What the texture-replacement units share: the registry, the loader's
// queues and the prefetch state. Lock order: the registry lock first, then
// the job lock or the prefetch lock (never both), then a virtual read state's
// own lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gfx/replacement/picture_limits.hpp"
#include "zezedo/lib/gfx/replacement/texture_replacement.hpp"
#include "zezedo/lib/gx/state/pending.hpp"
#include "zezedo/lib/host/thread.hpp"

namespace zezedo::texture {

inline constexpr Module Log{"zezedo::texture"};

enum class ReplacementSourceKind : uint32_t { Raw = 0, File = 1, Virtual = 2 };

// Serialises the reads of one virtual source and lets its removal wait for
// a read that is running.
struct VirtualReadState {
  std::mutex mutex;
  std::condition_variable cv;
  bool cancelled = false;
  bool busy = false;
};

struct RawPicture {
  const void* data = nullptr;
  uint64_t size = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mips = 1;
  uint32_t format = 0;
};

struct ReplacementEntry {
  uint64_t id = 0;
  int32_t priority = 0;
  uint64_t sequence = 0;
  ReplacementSourceKind kind = ReplacementSourceKind::Raw;
  RawPicture raw;
  std::string name;
  std::filesystem::path path;
  std::string virtualPath;
  VirtualFileSource source;
  std::shared_ptr<VirtualReadState> virtualState;
  std::optional<gfx::ConvertedTexture> thumbnail;
  bool thumbnailComplete = false;
};

enum class Tier : uint32_t { Thumbnail = 0, Full = 1 };

struct SelectedCache {
  gfx::TextureRef texture;
  uint64_t id = 0;
  uint64_t bytes = 0;
  std::list<ReplacementKey>::iterator lru;
  Tier tier = Tier::Thumbnail;
};

using EntryList = std::vector<ReplacementEntry>;

// Guarded by s_registryMutex.
extern std::mutex s_registryMutex;
extern std::unordered_map<ReplacementKey, EntryList, ReplacementKeyHash> s_entriesByKey;
extern std::unordered_map<ReplacementKey, SelectedCache, ReplacementKeyHash> s_cacheByKey;
extern std::list<ReplacementKey> s_replacementLru;
extern uint64_t s_replacementCacheBytes;
extern std::unordered_set<uint64_t> s_failedIds;
extern uint32_t s_sourceEntryCount;
extern int32_t s_priorityFloor;

// Names and keys.
TextureSourceKey build_source_key(const gx::GXTexObj_& texture);
TextureSourceKey build_source_key(const gx::GXTexObj_& texture, const void* tlutData, uint64_t tlutBytes);
uint32_t texture_base_level_size(const gx::GXTexObj_& texture);
std::optional<uint64_t> compute_referenced_tlut_hash(const gx::GXTexObj_& texture, const void* tlut,
                                                     uint64_t tlutBytes);
std::string format_source_key_for_log(const TextureSourceKey& key);
std::optional<uint64_t> parse_hex(std::string_view text);
std::optional<uint32_t> parse_u32(std::string_view text);
// The object's effective size and format, with the image0 fallbacks.
struct TextureShape {
  uint32_t width, height, format;
};
TextureShape texture_shape(const gx::GXTexObj_& texture);
bool equals_ignore_case(std::string_view a, std::string_view b);

// Registry rules, registry lock held.
const ReplacementEntry* selected_entry_locked(const EntryList& entries);
const ReplacementEntry* selected_entry_locked(const ReplacementKey& key);
ReplacementEntry* find_entry_locked(const ReplacementKey& key, uint64_t id);
void erase_cache_locked(const ReplacementKey& key);
// The missing-key reports and the dump-failure notice start again.
void clear_reported_misses_locked();
// The cache folder's "texture_dumps".
std::filesystem::path dump_folder();

// The loader.
struct EntryLoadSnapshot {
  ReplacementKey key = TexturePointerKey{};
  uint64_t id = 0;
  ReplacementSourceKind kind = ReplacementSourceKind::Raw;
  std::string name;
  std::filesystem::path path;
  std::string virtualPath;
  VirtualFileSource source;
  std::shared_ptr<VirtualReadState> virtualState;
};

enum class LoadKind : uint32_t { Thumbnail = 0, Full = 1, Prefetch = 2 };

struct LoadJob {
  LoadKind kind = LoadKind::Full;
  EntryLoadSnapshot snapshot;
};

struct LoadCompletion {
  LoadKind kind = LoadKind::Full;
  EntryLoadSnapshot snapshot;
  std::optional<gfx::ConvertedTexture> texture;
  bool thumbnailStored = false;
  gfx::DecodeGate::Pass memory;  // held until the texture is published or dropped
};

// A loaded texture with its place in the loader's memory bound.
struct HeldTexture {
  std::optional<gfx::ConvertedTexture> texture;
  gfx::DecodeGate::Pass memory;
};

// Guarded by s_jobMutex.
extern std::mutex s_jobMutex;
extern std::condition_variable s_jobCv;
extern std::deque<LoadJob> s_highPriorityJobs;
extern std::deque<LoadJob> s_lowPriorityJobs;
extern std::deque<LoadCompletion> s_workerCompletions;
extern std::unordered_map<uint64_t, uint64_t> s_pendingFullLoads;

EntryLoadSnapshot snapshot_entry(const ReplacementKey& key, const ReplacementEntry& entry);
uint32_t auto_worker_count(uint32_t hardwareConcurrency);
void start_worker_pool();
void queue_full_load(const EntryLoadSnapshot& snapshot);
bool queue_thumbnail_load(const EntryLoadSnapshot& snapshot);
void cancel_queued_jobs(uint64_t id);
// Empties both queues; the workers are left running.
void drop_queued_jobs();
void stop_worker_pool();
bool is_dds_entry(const EntryLoadSnapshot& snapshot);
bool format_supported(gfx::TextureFormat format);
bool validate_texture_size(gfx::TextureFormat format, uint32_t width, uint32_t height, std::string_view name);
gfx::PictureRead load_texture_file(const std::filesystem::path& path, const gfx::PictureLimits& limits);
std::optional<gfx::ConvertedTexture> load_file_replacement(const EntryLoadSnapshot& snapshot);
std::optional<gfx::ConvertedTexture> load_virtual_replacement(const EntryLoadSnapshot& snapshot);
HeldTexture load_held_replacement(const EntryLoadSnapshot& snapshot);
bool guarded_virtual_read(VirtualReadState* state, const VirtualFileSource& source, const char* name,
                          std::vector<uint8_t>& out);

// Prefetch and streaming.
extern std::mutex s_prefetchMutex;
extern std::unordered_map<uint64_t, std::shared_ptr<const gfx::ConvertedTexture>> s_prefetched;
extern std::atomic<uint64_t> s_prefetchDone;
void run_prefetch_job(const EntryLoadSnapshot& snapshot);
void reset_prefetched();
gfx::TextureRef create_converted_texture_handle(const EntryLoadSnapshot& snapshot,
                                                   const gfx::ConvertedTexture& texture);
void cache_replacement_locked(const ReplacementKey& key, uint64_t id, gfx::TextureRef texture, Tier tier);
uint64_t upload_size(gfx::TextureFormat format, uint32_t width, uint32_t height, uint32_t mips);

// Stand-ins until the texture caches exist.
void request_static_cache_clear();

}  // namespace zezedo::texture

namespace zezedo::gx {
// Makes the per-draw static texture cache forget what it resolved.
void clear_static_texture_cache();
uint64_t static_texture_cache_generation();
}  // namespace zezedo::gx

namespace zezedo::gx::texture {
// The GX caches drop what used this replacement id.
void invalidate_replacement(uint64_t id);
uint64_t replacement_invalidations();
}  // namespace zezedo::gx::texture
