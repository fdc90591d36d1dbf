// The loader workers: full loads before thumbnails and prefetches, each
// turning one registry entry's file or virtual bytes into a decoded texture
// with no lock held.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/gfx/decode/device_caps.hpp"
#include "zezedo/lib/gfx/decode/texture_format.hpp"
#include "zezedo/lib/gfx/replacement/dds_io.hpp"
#include "zezedo/lib/gfx/replacement/picture_limits.hpp"
#include "zezedo/lib/gfx/replacement/png_io.hpp"
#include "zezedo/lib/gfx/replacement/texture_replacement_internal.hpp"
#include "zezedo/lib/gfx/replacement/texture_replacement_limits.hpp"
#include "zezedo/lib/host/io.hpp"

namespace zezedo::texture {

std::mutex s_jobMutex;
std::condition_variable s_jobCv;
std::deque<LoadJob> s_highPriorityJobs;
std::deque<LoadJob> s_lowPriorityJobs;
std::deque<LoadCompletion> s_workerCompletions;
// Entry id to the number of its latest request. An id present here stops queue_full_load from
// queuing the same load twice.
std::unordered_map<uint64_t, uint64_t> s_pendingFullLoads;

namespace {

// This and the four variables below it are also guarded by s_jobMutex.
std::unordered_set<uint64_t> s_pendingThumbnailLoads;
uint64_t s_requestSequence = 0;
std::vector<thread::Thread> s_workers;
bool s_workersPaused = false;
uint32_t s_workerCountOverride = 0;

using gfx::ConvertedTexture;
using gfx::TextureFormat;

// Bounds the decoded base pictures of all workers together. The pass taken for a picture travels
// with it through HeldTexture into LoadCompletion, so its room stays taken after the worker has
// moved on to another job.
gfx::DecodeGate s_decodeGate{gfx::texture_replacement::kLoaderMemoryBudget};

gfx::PictureLimits loader_limits() {
  gfx::PictureLimits limits = gfx::replacement_picture_limits();
  limits.gate = &s_decodeGate;
  return limits;
}

bool has_png_extension(std::string_view text) {
  return text.size() >= 4 && equals_ignore_case(text.substr(text.size() - 4), ".png");
}

// A name without a .png ending, even one with no extension at all, goes to the DDS reader.
gfx::PictureRead decode_bytes(std::string_view name, std::span<const uint8_t> bytes, const gfx::PictureLimits& limits) {
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot + 4 == name.size() && has_png_extension(name))
    return gfx::png::read_png_bytes(bytes, limits);
  return gfx::dds::read_dds_bytes(bytes, limits);
}

// A mip level must be the base's level size, so nothing larger is decoded.
gfx::PictureLimits mip_limits(uint32_t width, uint32_t height) {
  // The loader's gate is not set here. The base still holds its pass while its mips are read, so
  // waiting for more room in the same gate could leave workers waiting for each other.
  gfx::PictureLimits limits = gfx::replacement_picture_limits();
  // For level 1 of a 256x64 base the sides are 128 and 32, so the bound is at most 128. A 128x128
  // picture still passes this test and is turned away by the exact comparison in gather_mips.
  limits.maxDimension = std::min(limits.maxDimension, std::max(width, height));
  return limits;
}

// Shifting a 32-bit value by 32 or more is undefined, hence the level test. A side of 5 gives 2 at
// level 1, and 0 raised to 1 at level 3.
uint32_t mip_side(uint32_t side, uint32_t level) { return std::max(1u, level < 32 ? side >> level : 0u); }

// What the base and its separate mip files share; only where their bytes
// come from differs.
struct MipSource {
  std::string baseName;  // for messages
  // None: the next mip is not there, which ends the chain silently.
  std::function<std::optional<gfx::PictureRead>(uint32_t level, std::string& name)> next;
};

// A base that brings its own chain is returned as it is. Otherwise levels are asked for from 1
// upwards until one is absent, unreadable or of the wrong shape, and those gathered before it are
// kept. An 8x4 base takes 4x2, 2x1 and 1x1, four levels in all.
std::optional<ConvertedTexture> gather_mips(ConvertedTexture base, const MipSource& source) {
  if (base.mips >= 2) return base;
  std::vector<ConvertedTexture> extra;
  for (uint32_t i = 1;; ++i) {
    std::string mipName;
    auto loaded = source.next(i, mipName);
    if (!loaded) break;
    if (!loaded->texture) {
      Log.warn("texture_replacement: could not load mip {}: {}", mipName, loaded->reason);
      break;
    }
    ConvertedTexture& mip = *loaded->texture;
    const uint32_t ew = mip_side(base.width, i);
    const uint32_t eh = mip_side(base.height, i);
    if (mip.format != base.format || mip.width != ew || mip.height != eh) {
      Log.warn("texture_replacement: expected {}x{} for mip {}, got {}x{}", ew, eh, mipName, mip.width, mip.height);
      break;
    }
    if (mip.mips > 1) {
      // A mip file may carry a chain of its own. Just its first level belongs in this slot, so the
      // bytes after that level are cut off.
      const uint64_t first = gfx::calc_texture_size(mip.format, mip.width, mip.height, 1);
      if (first == 0 || first > mip.data.size()) {
        Log.warn("texture_replacement: could not slice first mip {}", mipName);
        break;
      }
      mip.data.resize(first);
      mip.mips = 1;
    }
    extra.push_back(std::move(mip));
    // Once both sides are 1 a further level repeats 1x1 for ever.
    if (ew == 1 && eh == 1) break;
  }
  if (extra.empty()) return base;
  const uint32_t levels = 1 + uint32_t(extra.size());
  // From here on a mismatch loses the whole texture, not just the extra levels. The levels lie
  // back to back with no offsets stored, so their sizes must add up to exactly this total: at 4
  // bytes a pixel, a 4x4 base with two mips needs 64 + 16 + 4 = 84 bytes.
  const uint64_t total = gfx::calc_texture_size(base.format, base.width, base.height, levels);
  if (total == 0) return std::nullopt;
  std::vector<uint8_t> bytes(total, 0);
  uint64_t at = 0;
  auto append = [&](const std::vector<uint8_t>& part) {
    // Compared by subtraction, which cannot wrap because `at` never passes `total`.
    if (part.size() > total - at) return false;
    std::memcpy(bytes.data() + at, part.data(), part.size());
    at += part.size();
    return true;
  };
  if (!append(base.data)) return std::nullopt;
  for (const auto& mip : extra)
    if (!append(mip.data)) return std::nullopt;
  if (at != total) return std::nullopt;
  base.mips = levels;
  base.data = std::move(bytes);
  base.hasArbitraryMips = false;
  return base;
}

// Run on the base before its mips are looked for, so a picture that cannot be used costs no
// further reads.
bool check_loaded(const ConvertedTexture& texture, const std::string& name) {
  if (!format_supported(texture.format)) {
    Log.warn("texture_replacement: failed to load texture {} due to unsupported format: {}", name,
             uint32_t(texture.format));
    return false;
  }
  return validate_texture_size(texture.format, texture.width, texture.height, name);
}

void worker_main(std::stop_token stop);

}  // namespace

// Copies what a worker needs, so the job does not depend on the registry entry staying where it is
// while no lock is held. The shared virtual state stays alive as long as a snapshot refers to it.
EntryLoadSnapshot snapshot_entry(const ReplacementKey& key, const ReplacementEntry& entry) {
  return {key, entry.id, entry.kind, entry.name, entry.path, entry.virtualPath, entry.source, entry.virtualState};
}

// Gives one to four workers: 0 (count unknown) to 3 threads give 1, 8 give 4, and 16 is cut to 9,
// which also gives 4.
uint32_t auto_worker_count(uint32_t h) { return h < 2 ? 1 : std::min(h, 9u) / 2; }

// Does nothing while a pool exists, so the queue functions call it for each request. They do so
// before locking, because it takes s_jobMutex itself and that mutex is not recursive.
void start_worker_pool() {
  std::lock_guard lock(s_jobMutex);
  if (!s_workers.empty()) return;
  const uint32_t count =
      s_workerCountOverride != 0 ? s_workerCountOverride : auto_worker_count(std::thread::hardware_concurrency());
  for (uint32_t i = 0; i < count; ++i)
    s_workers.emplace_back(thread::Options{fmt::format("Zezedo texture worker {}", i), thread::Low, 0}, worker_main);
}

void queue_full_load(const EntryLoadSnapshot& snapshot) {
  start_worker_pool();
  std::lock_guard lock(s_jobMutex);
  const uint64_t seq = ++s_requestSequence;
  // A repeated request renews the sequence number but adds no job, since `inserted` is false when
  // the id was already pending.
  const auto [row, inserted] = s_pendingFullLoads.insert_or_assign(snapshot.id, seq);
  if (inserted) {
    s_highPriorityJobs.push_back({LoadKind::Full, snapshot});
    s_jobCv.notify_one();
  }
}

// False means the entry is not a DDS file and has no thumbnail to load this way. True covers a job
// already pending as well as a new one.
bool queue_thumbnail_load(const EntryLoadSnapshot& snapshot) {
  if (!is_dds_entry(snapshot)) return false;
  start_worker_pool();
  std::lock_guard lock(s_jobMutex);
  if (s_pendingThumbnailLoads.insert(snapshot.id).second) {
    s_lowPriorityJobs.push_back({LoadKind::Thumbnail, snapshot});
    s_jobCv.notify_one();
  }
  return true;
}

// Reaches only jobs still waiting in a queue. One that a worker has taken runs on, and its
// completion may still arrive after this returns.
void cancel_queued_jobs(uint64_t id) {
  std::lock_guard lock(s_jobMutex);
  auto drop = [&](std::deque<LoadJob>& queue) {
    const size_t before = queue.size();
    std::erase_if(queue, [&](const LoadJob& job) {
      if (job.snapshot.id != id) return false;
      // A dropped prefetch never reaches run_prefetch_job, so it is counted as done here.
      if (job.kind == LoadKind::Prefetch) s_prefetchDone.fetch_add(1);
      return true;
    });
    return queue.size() != before;
  };
  // When nothing was dropped the mark stays, because the load may be running in a worker or
  // waiting among the completions.
  if (drop(s_highPriorityJobs)) s_pendingFullLoads.erase(id);
  if (drop(s_lowPriorityJobs)) s_pendingThumbnailLoads.erase(id);
}

void drop_queued_jobs() {
  std::lock_guard lock(s_jobMutex);
  for (const auto& job : s_lowPriorityJobs)
    if (job.kind == LoadKind::Prefetch) s_prefetchDone.fetch_add(1);
  for (const auto& job : s_highPriorityJobs)
    if (job.kind == LoadKind::Prefetch) s_prefetchDone.fetch_add(1);
  s_highPriorityJobs.clear();
  s_lowPriorityJobs.clear();
}

// The caller must not hold s_registryMutex: a worker in store_thumbnail may be waiting for it, and
// the join would then never return. Jobs in progress are waited for, including a virtual read
// callback that is still running.
void stop_worker_pool() {
  std::vector<thread::Thread> workers;
  {
    std::lock_guard lock(s_jobMutex);
    // Requested under the lock so that the wake-up cannot be lost: a worker is either already
    // asleep, or has yet to test its condition and will see the stop.
    for (auto& w : s_workers) w.request_stop();
  }
  s_jobCv.notify_all();
  // The threads are joined outside the lock, which their last steps take.
  {
    std::lock_guard lock(s_jobMutex);
    workers.swap(s_workers);
  }
  // A worker waiting for room in the gate would never see its stop.
  s_decodeGate.close();
  for (auto& w : workers) w.join();
  // Opened again only after the joins, when no worker of the old pool is left to wait in it.
  s_decodeGate.reopen();
  std::lock_guard lock(s_jobMutex);
  // Completions hold passes of the gate, so clearing them gives that room back too.
  s_workerCompletions.clear();
  s_pendingFullLoads.clear();
  s_pendingThumbnailLoads.clear();
  s_requestSequence = 0;
  s_workersPaused = false;
}

bool is_dds_entry(const EntryLoadSnapshot& snapshot) {
  const std::filesystem::path path =
      snapshot.kind == ReplacementSourceKind::File ? snapshot.path : io::fs_path_from_string(snapshot.virtualPath);
  return equals_ignore_case(io::fs_path_to_string(path.extension()), ".dds");
}

// Block-compressed formats depend on what the device reported; other formats are accepted without
// a test.
bool format_supported(TextureFormat format) {
  if (gfx::is_bc_format(format)) return webgpu::g_bcTexturesSupported;
  if (gfx::is_astc_format(format)) return webgpu::g_astcTexturesSupported;
  return true;
}

bool validate_texture_size(TextureFormat format, uint32_t width, uint32_t height, std::string_view name) {
  const gfx::PictureLimits limits = gfx::replacement_picture_limits();
  if (width > limits.maxDimension || height > limits.maxDimension) {
    Log.warn("texture_replacement: failed to load texture {}: {}", name,
             gfx::picture_size_problem(width, height, 0, limits));
    return false;
  }
  // Block formats need both sides to be whole blocks: with 4x4 blocks 12x8 passes and 10x8 is
  // refused.
  if (gfx::is_block_aligned(format, width, height)) return true;
  const gfx::FormatInfo info = gfx::format_info(format);
  Log.warn("texture_replacement: failed to load texture {} because {}x{} is not aligned to {}x{} texel blocks for "
           "format {}",
           name, width, height, info.blockWidth, info.blockHeight, uint32_t(format));
  return false;
}

gfx::PictureRead load_texture_file(const std::filesystem::path& path, const gfx::PictureLimits& limits) {
  if (equals_ignore_case(io::fs_path_to_string(path.extension()), ".png")) return gfx::png::read_png_file(path, limits);
  return gfx::dds::read_dds_file(path, limits);
}

HeldTexture load_held_file_replacement(const EntryLoadSnapshot& snapshot) {
  const std::string pathText = io::fs_path_to_string(snapshot.path);
  auto base = load_texture_file(snapshot.path, loader_limits());
  if (!base.texture) {
    if (base.problem != gfx::PictureProblem::Stopped)
      Log.warn("texture_replacement: failed to load texture {}: {}", pathText, base.reason);
    return {};
  }
  if (!check_loaded(*base.texture, pathText)) return {};
  const std::filesystem::path folder = snapshot.path.parent_path();
  const std::string stem = io::fs_path_to_string(snapshot.path.stem());
  const std::string extension = io::fs_path_to_string(snapshot.path.extension());
  // Copied out because the lambda below runs after the base has been moved into gather_mips.
  const uint32_t width = base.texture->width, height = base.texture->height;
  MipSource source{pathText, [&](uint32_t i, std::string& name) -> std::optional<gfx::PictureRead> {
                     // Mips sit beside the base under its stem and extension: wall.dds is followed
                     // by wall_mip1.dds, wall_mip2.dds and so on.
                     const auto mipPath = folder / io::fs_path_from_string(fmt::format("{}_mip{}{}", stem, i, extension));
                     name = io::fs_path_to_string(mipPath);
                     std::error_code ec;
                     // The error_code form does not throw, so a path that cannot be examined
                     // counts as a missing mip and ends the chain.
                     if (!std::filesystem::is_regular_file(mipPath, ec)) return std::nullopt;
                     return load_texture_file(mipPath, mip_limits(mip_side(width, i), mip_side(height, i)));
                   }};
  return {gather_mips(std::move(*base.texture), source), std::move(base.memory)};
}

std::optional<ConvertedTexture> load_file_replacement(const EntryLoadSnapshot& snapshot) {
  // The pass ends with the temporary HeldTexture, so a picture returned this way no longer counts
  // against the gate.
  return load_held_file_replacement(snapshot).texture;
}

// The busy flag, not the mutex, keeps reads of one source apart. The mutex is free during the
// callback, so another thread can set `cancelled` meanwhile and then wait for `busy` to clear. The
// callback must not come back here with the same state, as it would wait for itself.
bool guarded_virtual_read(VirtualReadState* state, const VirtualFileSource& source, const char* name,
                          std::vector<uint8_t>& out) {
  if (!state || !source.read) return false;
  {
    std::unique_lock lock(state->mutex);
    for (;;) {
      if (state->cancelled) return false;
      if (!state->busy) {
        state->busy = true;
        break;
      }
      state->cv.wait(lock);
    }
  }
  bool ok = false;
  try {
    ok = source.read(source.user, name, out);
  } catch (...) {
    // Caught here because an exception would skip the reset of `busy`, blocking later reads of
    // this source, and would leave the worker's thread function.
    Log.warn("texture_replacement: virtual read callback threw for {}", name);
    ok = false;
  }
  bool cancelled;
  {
    std::lock_guard lock(state->mutex);
    // Read again after the callback: a source cancelled during the read yields false even if the
    // callback succeeded. The copy is taken under the lock for use after it is released.
    cancelled = state->cancelled;
    state->busy = false;
  }
  // Later readers and a thread waiting for the read to end can share this condition variable, so
  // all are woken.
  state->cv.notify_all();
  return ok && !cancelled;
}

HeldTexture load_held_virtual_replacement(const EntryLoadSnapshot& snapshot) {
  const std::string& path = snapshot.virtualPath;
  std::vector<uint8_t> bytes;
  if (!guarded_virtual_read(snapshot.virtualState.get(), snapshot.source, path.c_str(), bytes)) {
    Log.warn("texture_replacement: failed to load texture {}: nothing was read", path);
    return {};
  }
  gfx::PictureRead read = decode_bytes(path, bytes, loader_limits());
  // The swap frees the encoded bytes at once, where clear() would keep the capacity through the
  // mip reads.
  std::vector<uint8_t>().swap(bytes);
  if (!read.texture) {
    if (read.problem != gfx::PictureProblem::Stopped)
      Log.warn("texture_replacement: failed to load texture {}: {}", path, read.reason);
    return {};
  }
  auto& base = read.texture;
  if (!check_loaded(*base, path)) return {};
  const uint32_t width = base->width, height = base->height;
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot counts only after the last slash. In "packs.v2/wall" it belongs to the folder, so the
  // mip name is "packs.v2/wall_mip1" with nothing appended.
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = hasExtension ? path.substr(0, dot) : path;
  const std::string extension = hasExtension ? path.substr(dot) : std::string();
  MipSource source{path, [&](uint32_t i, std::string& name) -> std::optional<gfx::PictureRead> {
                     name = fmt::format("{}_mip{}{}", stem, i, extension);
                     bytes.clear();
                     // A failed read is how a virtual source shows that it has no further mip, so
                     // it ends the chain without a load warning.
                     if (!guarded_virtual_read(snapshot.virtualState.get(), snapshot.source, name.c_str(), bytes))
                       return std::nullopt;
                     // The base's path picks the decoder, which is the same for the mip because
                     // the mip name keeps the base's extension.
                     return decode_bytes(path, bytes, mip_limits(mip_side(width, i), mip_side(height, i)));
                   }};
  return {gather_mips(std::move(*base), source), std::move(read.memory)};
}

std::optional<ConvertedTexture> load_virtual_replacement(const EntryLoadSnapshot& snapshot) {
  return load_held_virtual_replacement(snapshot).texture;
}

HeldTexture load_held_replacement(const EntryLoadSnapshot& snapshot) {
  switch (snapshot.kind) {
    case ReplacementSourceKind::File:
      return load_held_file_replacement(snapshot);
    case ReplacementSourceKind::Virtual:
      return load_held_virtual_replacement(snapshot);
    // Raw entries have no file or callback to load from and give an empty result.
    default:
      return {};
  }
}

namespace {

std::optional<gfx::dds::DDSMipTail> read_thumbnail(const EntryLoadSnapshot& snapshot) {
  using gfx::texture_replacement::kThumbnailDimension;
  if (!is_dds_entry(snapshot)) return std::nullopt;
  if (snapshot.kind == ReplacementSourceKind::File)
    return gfx::dds::load_dds_mip_tail(snapshot.path, kThumbnailDimension);
  // The read callback has no way to ask for a part, so a virtual source is read whole even though
  // just its small levels are kept. This read goes through the same guard as a full load and waits
  // its turn with it.
  std::vector<uint8_t> bytes;
  if (!guarded_virtual_read(snapshot.virtualState.get(), snapshot.source, snapshot.virtualPath.c_str(), bytes))
    return std::nullopt;
  return gfx::dds::parse_dds_mip_tail(bytes, kThumbnailDimension);
}

bool store_thumbnail(const EntryLoadSnapshot& snapshot) {
  auto tail = read_thumbnail(snapshot);
  if (!tail) return false;
  const ConvertedTexture& t = tail->texture;
  if (!format_supported(t.format) || !validate_texture_size(t.format, t.width, t.height, snapshot.name)) return false;
  // The reading and decoding above run without this lock, so the entry is looked up again by key
  // and id. If it was removed meanwhile, the thumbnail is dropped.
  std::lock_guard lock(s_registryMutex);
  ReplacementEntry* entry = find_entry_locked(snapshot.key, snapshot.id);
  if (!entry) return false;
  entry->thumbnail = std::move(tail->texture);
  // A tail that begins at the base level, as with a 32x32 picture, is the entire picture and not a
  // reduced one.
  entry->thumbnailComplete = tail->isBaseLevel;
  return true;
}

void worker_main(std::stop_token stop) {
  // The condition variable knows nothing of stop tokens, so a stop request has to wake the
  // sleepers itself.
  std::stop_callback wake(stop, [] { s_jobCv.notify_all(); });
  for (;;) {
    LoadJob job;
    {
      std::unique_lock lock(s_jobMutex);
      // Pausing holds back new jobs only; a paused worker still wakes and leaves on a stop.
      s_jobCv.wait(lock, [&] {
        return stop.stop_requested() ||
               (!s_workersPaused && (!s_highPriorityJobs.empty() || !s_lowPriorityJobs.empty()));
      });
      if (stop.stop_requested()) return;
      // The low queue is served only while the high one is empty, so a steady run of full loads
      // holds thumbnails and prefetches back.
      auto& queue = s_highPriorityJobs.empty() ? s_lowPriorityJobs : s_highPriorityJobs;
      job = std::move(queue.front());
      queue.pop_front();
    }
    LoadCompletion completion;
    completion.kind = job.kind;
    if (job.kind == LoadKind::Prefetch) {
      // A prefetch queues no completion, so wait_for_completions does not count it.
      run_prefetch_job(job.snapshot);
      continue;
    }
    if (job.kind == LoadKind::Full) {
      HeldTexture held = load_held_replacement(job.snapshot);
      // A failed load still makes a completion, with no texture in it, so the receiving side
      // learns that the load has ended.
      completion.texture = std::move(held.texture);
      completion.memory = std::move(held.memory);
    } else {
      completion.thumbnailStored = store_thumbnail(job.snapshot);
    }
    {
      std::lock_guard lock(s_jobMutex);
      // Tested again under the lock: once a stop is requested the result is dropped, and its pass
      // with it, instead of being queued.
      if (!stop.stop_requested()) {
        // Erased in the same locked step that queues the completion, so the thumbnail can be
        // requested again from then on. A full load's mark is left in place here.
        if (job.kind == LoadKind::Thumbnail) s_pendingThumbnailLoads.erase(job.snapshot.id);
        completion.snapshot = std::move(job.snapshot);
        s_workerCompletions.push_back(std::move(completion));
      }
    }
    // Workers and wait_for_completions sleep on the same condition variable, and waking just one
    // could pick a worker and leave the waiting caller asleep.
    s_jobCv.notify_all();
  }
}

}  // namespace

}  // namespace zezedo::texture

namespace zezedo::gfx::texture_replacement::testing {

using namespace zezedo::texture;

void set_workers_paused(bool paused) {
  {
    std::lock_guard lock(s_jobMutex);
    s_workersPaused = paused;
  }
  s_jobCv.notify_all();
}

void set_worker_count(uint32_t count) {
  std::lock_guard lock(s_jobMutex);
  // Takes effect only while no pool exists, for the next one started; 0 goes back to the automatic
  // count.
  if (s_workers.empty()) s_workerCountOverride = count;
}

uint64_t decoded_bytes_held() { return s_decodeGate.in_use(); }

void set_decoded_bytes_bound(uint64_t bytes) {
  s_decodeGate.set_bound(bytes == 0 ? kLoaderMemoryBudget : bytes);
}

// Counts completions still in the queue, failed loads and thumbnails included; those already taken
// out no longer count. The deadline is fixed once, so unrelated wake-ups do not lengthen the wait,
// and false means it passed first.
bool wait_for_completions(uint64_t id, uint32_t count, uint32_t timeoutMs) {
  std::unique_lock lock(s_jobMutex);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto enough = [&] {
    return uint32_t(std::count_if(s_workerCompletions.begin(), s_workerCompletions.end(),
                                  [&](const LoadCompletion& c) { return c.snapshot.id == id; })) >= count;
  };
  return s_jobCv.wait_until(lock, deadline, enough);
}

}  // namespace zezedo::gfx::texture_replacement::testing
