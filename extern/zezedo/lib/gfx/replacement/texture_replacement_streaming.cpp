// Prefetch within a byte budget, the once-per-frame publishing of finished
// loads, the replacement cache's byte limit, and shutdown.
#include <fmt/format.h>

#include <algorithm>

#include "zezedo/lib/gfx/decode/texture_format.hpp"
#include "zezedo/lib/gfx/replacement/texture_replacement_internal.hpp"
#include "zezedo/lib/gfx/replacement/texture_replacement_limits.hpp"
#include "zezedo/lib/gx/texture/texture_cache.hpp"

namespace zezedo::texture {

// Guards s_prefetched and changes to s_prefetchBytes, so the map and its byte total move together.
std::mutex s_prefetchMutex;
std::unordered_map<uint64_t, std::shared_ptr<const gfx::ConvertedTexture>> s_prefetched;
std::atomic<uint64_t> s_prefetchDone{0};

namespace {

std::atomic<uint64_t> s_prefetchBudget{0};
// Latched when a texture does not fit. Later jobs then skip the load, until a new prefetch or a
// reset clears it.
std::atomic<bool> s_prefetchFull{false};
std::atomic<uint64_t> s_prefetchTotal{0};
std::atomic<uint64_t> s_prefetchBytes{0};

// Only process_streaming and shutdown touch it, never at once.
std::vector<LoadCompletion> s_readyPublishes;

void invalidate(uint64_t id) {
  gx::texture::invalidate_replacement(id);
  gx::texture::invalidate_bindings();
}

}  // namespace

// The load runs outside the lock, so workers meet only to store the result. Stored, failed and
// skipped jobs all reach the final increment, so the done count can catch up with the total.
void run_prefetch_job(const EntryLoadSnapshot& snapshot) {
  if (!s_prefetchFull.load()) {
    auto texture = snapshot.kind == ReplacementSourceKind::File ? load_file_replacement(snapshot)
                                                                : load_virtual_replacement(snapshot);
    if (texture) {
      const uint64_t n = texture->data.size();
      std::lock_guard lock(s_prefetchMutex);
      // A texture prefetched again replaces its earlier copy: its bytes count
      // once.
      auto found = s_prefetched.find(snapshot.id);
      const uint64_t old = found == s_prefetched.end() ? 0 : found->second->data.size();
      const uint64_t bytes = s_prefetchBytes.load();
      // With a budget of 100, 90 bytes held and an earlier copy of 30, a new copy of 40 gives 90 -
      // 30 + 40 = 100 and still fits. The min keeps the unsigned subtraction from wrapping. A copy
      // that does not fit leaves the earlier one in place.
      if (bytes - std::min(bytes, old) + n > s_prefetchBudget.load()) {
        s_prefetchFull.store(true);
      } else {
        s_prefetchBytes.store(bytes - std::min(bytes, old) + n);
        s_prefetched[snapshot.id] = std::make_shared<const gfx::ConvertedTexture>(std::move(*texture));
      }
    }
  }
  s_prefetchDone.fetch_add(1);
}

void reset_prefetched() {
  {
    std::lock_guard lock(s_prefetchMutex);
    s_prefetched.clear();
    s_prefetchBytes.store(0);
  }
  s_prefetchFull.store(false);
}

// Takes one candidate per key, the selected entry, and copies it so that the registry lock is
// released before the job lock is taken. Budget and total are set before queuing, so these jobs
// see them. Bytes already held count against the new budget.
void prefetch_replacements(uint64_t budgetBytes) {
  std::vector<EntryLoadSnapshot> snapshots;
  {
    std::lock_guard lock(s_registryMutex);
    for (const auto& [key, entries] : s_entriesByKey) {
      const ReplacementEntry* entry = selected_entry_locked(entries);
      if (!entry || entry->kind == ReplacementSourceKind::Raw || s_failedIds.contains(entry->id)) continue;
      snapshots.push_back(snapshot_entry(key, *entry));
    }
  }
  s_prefetchBudget.store(budgetBytes);
  s_prefetchFull.store(false);
  s_prefetchTotal.fetch_add(snapshots.size());
  start_worker_pool();
  {
    std::lock_guard lock(s_jobMutex);
    for (auto& s : snapshots) s_lowPriorityJobs.push_back({LoadKind::Prefetch, std::move(s)});
  }
  s_jobCv.notify_all();
}

void clear_prefetched_replacements() { reset_prefetched(); }

PrefetchStatus prefetch_status() {
  return {s_prefetchTotal.load(), s_prefetchDone.load(), s_prefetchBytes.load(), s_prefetchFull.load()};
}

// Each block row is padded to a multiple of 256 bytes. For 100x50 in 4x4 blocks of 16 bytes, the
// first level has 25 blocks a row, 400 bytes padded to 512, times 13 rows: 6656 bytes.
uint64_t upload_size(gfx::TextureFormat format, uint32_t width, uint32_t height, uint32_t mips) {
  const gfx::FormatInfo info = gfx::format_info(format);
  if (info.blockBytes == 0) return 0;
  uint64_t total = 0;
  for (uint32_t i = 0; i < mips; ++i) {
    // Shifting a 32-bit value by 32 or more is undefined, so such levels skip the shift and take
    // the minimum of 1.
    const uint64_t w = std::max<uint64_t>(1, i < 32 ? width >> i : 0);
    const uint64_t h = std::max<uint64_t>(1, i < 32 ? height >> i : 0);
    const uint64_t row = ((w + info.blockWidth - 1) / info.blockWidth * info.blockBytes + 255) / 256 * 256;
    const uint64_t level = row * ((h + info.blockHeight - 1) / info.blockHeight);
    // A wrapped sum would look small to the frame budget, so it saturates instead.
    if (total + level < total) return UINT64_MAX;
    total += level;
  }
  return total;
}

gfx::TextureRef create_converted_texture_handle(const EntryLoadSnapshot& snapshot,
                                                   const gfx::ConvertedTexture& texture) {
  const std::string label = snapshot.name.empty() ? fmt::format("TextureReplacement {}", snapshot.id) : snapshot.name;
  gfx::TextureRef handle = gfx::texture_uploader().create_converted(label, texture);
  if (handle) {
    handle->gxFormat = 0xFFFFFFFF;
    handle->hasArbitraryMips = false;
    handle->isReplacement = true;
  }
  return handle;
}

void cache_replacement_locked(const ReplacementKey& key, uint64_t id, gfx::TextureRef texture, Tier tier) {
  // The caller holds s_registryMutex. The old slot goes first, so a null texture simply leaves the
  // key uncached.
  erase_cache_locked(key);
  if (!texture) return;
  const uint64_t bytes = gfx::calc_texture_size(texture->format, texture->width, texture->height, texture->mipCount);
  s_replacementLru.push_front(key);
  s_cacheByKey[key] = SelectedCache{std::move(texture), id, bytes, s_replacementLru.begin(), tier};
  s_replacementCacheBytes += bytes;
  // Evicts from the back. The new texture is at the front and goes last, but it goes too if it
  // alone exceeds the budget. The victim's id is read before the erase removes its slot.
  while (s_replacementCacheBytes > gfx::texture_replacement::kReplacementCacheBudget && !s_replacementLru.empty()) {
    const ReplacementKey victim = s_replacementLru.back();
    const uint64_t victimId = s_cacheByKey.at(victim).id;
    erase_cache_locked(victim);
    if (victimId != 0) invalidate(victimId);
  }
}

}  // namespace zezedo::texture

namespace zezedo::gfx::texture_replacement {

using namespace zezedo::texture;

StreamingStats process_streaming() {
  StreamingStats stats;
  std::vector<LoadCompletion> thumbnails;
  {
    std::lock_guard lock(s_jobMutex);
    while (!s_workerCompletions.empty()) {
      LoadCompletion c = std::move(s_workerCompletions.front());
      s_workerCompletions.pop_front();
      (c.kind == LoadKind::Full ? s_readyPublishes : thumbnails).push_back(std::move(c));
    }
  }

  for (const auto& c : thumbnails) {
    if (!c.thumbnailStored) continue;
    bool show = false;
    {
      std::lock_guard lock(s_registryMutex);
      if (!find_entry_locked(c.snapshot.key, c.snapshot.id)) continue;
      const ReplacementEntry* selected = selected_entry_locked(c.snapshot.key);
      const auto slot = s_cacheByKey.find(c.snapshot.key);
      show = selected && selected->id == c.snapshot.id && (slot == s_cacheByKey.end() || slot->second.id != c.snapshot.id);
    }
    if (show) invalidate(c.snapshot.id);
  }

  {
    std::lock_guard lock(s_jobMutex);
    auto sequence = [](const LoadCompletion& c) {
      const auto row = s_pendingFullLoads.find(c.snapshot.id);
      return row == s_pendingFullLoads.end() ? uint64_t{0} : row->second;
    };
    // Highest sequence first; a load with no pending row counts as 0 and goes last, and ties keep
    // their arrival order. The lock is for s_pendingFullLoads, which the comparison reads.
    std::stable_sort(s_readyPublishes.begin(), s_readyPublishes.end(),
                     [&](const LoadCompletion& a, const LoadCompletion& b) { return sequence(a) > sequence(b); });
  }

  // Takes s_jobMutex, so the callers below let go of s_registryMutex first and the two are never
  // nested here.
  auto finish = [](uint64_t id) {
    std::lock_guard lock(s_jobMutex);
    s_pendingFullLoads.erase(id);
  };
  auto still_selected = [](const LoadCompletion& c) {
    const ReplacementEntry* selected = selected_entry_locked(c.snapshot.key);
    return selected && selected->id == c.snapshot.id;
  };

  std::vector<LoadCompletion> deferred;
  for (auto& c : s_readyPublishes) {
    const uint64_t id = c.snapshot.id;
    {
      std::unique_lock lock(s_registryMutex);
      if (!still_selected(c)) {
        lock.unlock();
        finish(id);
        continue;
      }
      if (!c.texture) {
        s_failedIds.insert(id);
        lock.unlock();
        finish(id);
        continue;
      }
    }
    const ConvertedTexture& t = *c.texture;
    const uint64_t u = upload_size(t.format, t.width, t.height, t.mips);
    // The first texture passes whatever its size, or one above the budget would be deferred
    // forever. With a budget of 8, uploads of 3 and 4 pass, a 2 waits for the next call, and a
    // later 1 still fits. Testing u alone first keeps a saturated size from wrapping the sum.
    if (stats.publishedTextures > 0 && (u > kFrameUploadBudget || stats.publishedBytes + u > kFrameUploadBudget)) {
      deferred.push_back(std::move(c));
      continue;
    }
    TextureRef handle = create_converted_texture_handle(c.snapshot, t);
    bool published = false;
    {
      std::lock_guard lock(s_registryMutex);
      // The handle was created without the lock, so the selection may have changed since the first
      // check; the handle is then dropped uncached.
      if (still_selected(c)) {
        cache_replacement_locked(c.snapshot.key, id, std::move(handle), Tier::Full);
        s_failedIds.erase(id);
        published = true;
      }
    }
    finish(id);
    c.texture.reset();
    c.memory.release();
    if (published) {
      invalidate(id);
      ++stats.publishedTextures;
      stats.publishedBytes += u;
    }
  }
  s_readyPublishes = std::move(deferred);

  std::lock_guard lock(s_jobMutex);
  // Deferred loads are still counted, because finish has not run for them.
  stats.pendingLoads = s_pendingFullLoads.size();
  return stats;
}

void shutdown() {
  clear_replacements();
  drop_queued_jobs();
  stop_worker_pool();
  s_readyPublishes.clear();
}

}  // namespace zezedo::gfx::texture_replacement
