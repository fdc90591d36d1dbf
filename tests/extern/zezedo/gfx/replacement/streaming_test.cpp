// The loader workers, prefetch and per-frame streaming on real threads, held
// in place by the pause and completion hooks rather than by timing.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <map>
#include <thread>

#include "support.hpp"
#include "zezedo/lib/gfx/decode/texture_format.hpp"
#include "zezedo/lib/gfx/replacement/dds_io.hpp"
#include "zezedo/lib/gfx/replacement/texture_replacement_internal.hpp"

namespace {

using namespace zezedo;
using namespace zezedo::texture;
namespace tr = zezedo::gfx::texture_replacement;
namespace hooks = zezedo::gfx::texture_replacement::testing;

constexpr uint32_t kWait = 60000;  // a bound for a hung worker, never reached when all is well

// Virtual files served from memory; names it does not hold are not there.
struct Files {
  // Guards the map, since workers read from it while the test thread adds and clears files.
  std::mutex mutex;
  std::map<std::string, std::vector<uint8_t>> bytes;
  std::atomic<int> reads{0};
  void put(const std::string& name, std::vector<uint8_t> data) {
    std::lock_guard lock(mutex);
    bytes[name] = std::move(data);
  }
  // Called on the loader workers, with user being the Files object. A false return is ordinary:
  // the search for mip files ends on a name that is not there.
  static bool read(void* user, const char* path, std::vector<uint8_t>& out) {
    auto* self = static_cast<Files*>(user);
    ++self->reads;
    std::lock_guard lock(self->mutex);
    const auto found = self->bytes.find(path);
    if (found == self->bytes.end()) return false;
    // The bytes are copied under the lock, so a later put or clear cannot change them under the
    // worker.
    out = found->second;
    return true;
  }
  // The source holds a bare pointer to this object, which must therefore outlive the reads made
  // through it.
  VirtualFileSource source() { return {&Files::read, this}; }
};

std::vector<uint8_t> rgba_dds(uint32_t w, uint32_t h) {
  // One level, filled with a constant. The width is widened first so that the product is computed
  // in size_t.
  return gfx::dds::encode_rgba8_dds(w, h, std::vector<uint8_t>(size_t(w) * h * 4, 0x5A));
}

// A game texture of its own bytes, and the pack name that replaces it.
struct GameTexture {
  // 32 bytes are one 8x8 tile of format 14. The seed fills them all, so different seeds give
  // different hashes and thus different keys. obj.data points into this vector, which must not be
  // resized or outlived by obj.
  std::vector<uint8_t> texels;
  gx::GXTexObj_ obj;
  std::string name;
  explicit GameTexture(uint8_t seed) : texels(32, seed) {
    obj.data = texels.data();
    obj.width = 8, obj.height = 8, obj.fmt = 14;
    // The name is built from the object's own key, so a file under it is sure to match this
    // texture.
    name = tr::build_texture_replacement_name(build_source_key(obj));
  }
  // An empty result means that no entry matches. A result with an empty texture means there is an
  // entry but nothing to draw yet, and the call has queued its full load unless that load failed
  // before.
  std::optional<tr::ReplacementTexture> resolve() const {
    return tr::find_source_replacement(obj, build_source_key(obj));
  }
};

struct Streaming : ::testing::Test {
  qvtest::LogCapture log;
  qvtest::RecordingUploader uploader;
  Files files;
  // Shutdown joins the workers while files and uploader still exist; members are destroyed after
  // TearDown.
  void TearDown() override { tr::shutdown(); }

  // The file goes in before the registration, because registering starts a thumbnail load that may
  // read at once. Returns the entry's id, by which the tests wait for its completions.
  uint64_t add(const GameTexture& t, std::vector<uint8_t> dds, int32_t priority = 0) {
    files.put("pack/" + t.name, std::move(dds));
    const auto r = register_virtual_replacement("pack/" + t.name, files.source(), {priority});
    EXPECT_NE(r.id, 0u);
    // Every DDS entry gets a thumbnail load first; take its completion out
    // of the way so that later waits see the full loads.
    EXPECT_TRUE(hooks::wait_for_completions(r.id, 1, kWait));
    // This call takes the thumbnail's completion off the list. Thumbnails do not count as
    // published textures, so the figure is 0, for a broken file too.
    EXPECT_EQ(tr::process_streaming().publishedTextures, 0u);
    return r.id;
  }
  // Polls for at least a minute before giving up. Equal counts also hold when nothing was queued,
  // so it has to be called after prefetch_replacements, which raises total before returning.
  static void wait_prefetch() {
    for (int i = 0; i < 600000; ++i) {
      const auto s = prefetch_status();
      if (s.done == s.total) return;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    FAIL() << "prefetch never finished";
  }
};

TEST_F(Streaming, UploadsAreSpreadOverFramesBeyondTwelveMebibytes) {
  GameTexture a(1), b(2), c(3);
  const uint64_t idA = add(a, rgba_dds(1024, 2560));  // 10 MiB
  const uint64_t idB = add(b, rgba_dds(1024, 2560));
  const uint64_t idC = add(c, rgba_dds(2048, 5120));  // 40 MiB
  // The first resolve finds no texture and queues the full load.
  ASSERT_FALSE(a.resolve()->texture);
  ASSERT_FALSE(b.resolve()->texture);
  // Both loads are finished before the first frame is processed, so the split seen below comes
  // from the upload budget and not from a slow worker.
  ASSERT_TRUE(hooks::wait_for_completions(idA, 1, kWait));
  ASSERT_TRUE(hooks::wait_for_completions(idB, 1, kWait));
  auto stats = tr::process_streaming();
  EXPECT_EQ(stats.publishedTextures, 1u);
  // 1024 * 2560 * 4 bytes are exactly 10 MiB. A second one would bring the frame to 20 MiB, beyond
  // the 12 allowed.
  EXPECT_EQ(stats.publishedBytes, 10u << 20);
  EXPECT_EQ(stats.pendingLoads, 1u) << "the second waits with its row";
  stats = tr::process_streaming();
  EXPECT_EQ(stats.publishedTextures, 1u);
  EXPECT_EQ(stats.pendingLoads, 0u);
  EXPECT_TRUE(a.resolve()->texture);
  EXPECT_TRUE(b.resolve()->texture);

  // The first texture of a frame goes whatever its size.
  ASSERT_FALSE(c.resolve()->texture);
  ASSERT_TRUE(hooks::wait_for_completions(idC, 1, kWait));
  stats = tr::process_streaming();
  EXPECT_EQ(stats.publishedTextures, 1u);
  // 40 MiB is over the budget by itself. If size held back the first texture too, this one would
  // never be published.
  EXPECT_EQ(stats.publishedBytes, 40u << 20);
  EXPECT_TRUE(c.resolve()->texture);
}

TEST_F(Streaming, TheLatestRequestIsPublishedFirst) {
  GameTexture a(1), b(2);
  // Larger than a thumbnail, so only full loads bring them.
  const uint64_t idA = add(a, rgba_dds(128, 128));
  const uint64_t idB = add(b, rgba_dds(128, 128));
  // With the workers held, all three requests are made before any job is taken, so the queue can
  // be examined.
  hooks::set_workers_paused(true);
  a.resolve();
  b.resolve();
  a.resolve();
  {
    std::lock_guard lock(s_jobMutex);
    EXPECT_EQ(s_highPriorityJobs.size(), 2u) << "one job per entry";
    // Requests are numbered as they come: a gets 1, b gets 2, and the second request for a raises
    // its number to 3 without adding a job.
    EXPECT_EQ(s_pendingFullLoads.at(idA), 3u);
    EXPECT_EQ(s_pendingFullLoads.at(idB), 2u);
  }
  EXPECT_FALSE(hooks::wait_for_completions(idA, 1, 10)) << "paused workers take no job";
  hooks::set_workers_paused(false);
  ASSERT_TRUE(hooks::wait_for_completions(idA, 1, kWait));
  ASSERT_TRUE(hooks::wait_for_completions(idB, 1, kWait));
  // The uploader may have made textures before, so the new labels are counted from here.
  const size_t before = uploader.labels.size();
  // Two textures of 128 * 128 * 4 = 65536 bytes fit one frame, so the order of the labels shows
  // the order of publishing: a with 3 before b with 2, whichever finished loading first.
  EXPECT_EQ(tr::process_streaming().publishedTextures, 2u);
  ASSERT_EQ(uploader.labels.size(), before + 2);
  EXPECT_EQ(uploader.labels[before], "TextureReplacement " + a.name);
  EXPECT_EQ(uploader.labels[before + 1], "TextureReplacement " + b.name);
}

TEST_F(Streaming, StaleAndFailedLoads) {
  GameTexture a(1), b(2);
  const uint64_t idA = add(a, rgba_dds(128, 128));
  const uint64_t idB = add(b, {1, 2, 3});  // not a picture
  a.resolve();
  b.resolve();
  ASSERT_TRUE(hooks::wait_for_completions(idA, 1, kWait));
  ASSERT_TRUE(hooks::wait_for_completions(idB, 1, kWait));
  // The load of a has finished but is not published yet; removing the entry now makes its result
  // stale.
  unregister_replacements(ReplacementKey(build_source_key(a.obj)));
  const auto stats = tr::process_streaming();
  EXPECT_EQ(stats.publishedTextures, 0u);
  EXPECT_EQ(stats.pendingLoads, 0u);
  {
    std::lock_guard lock(s_registryMutex);
    EXPECT_FALSE(s_failedIds.contains(idA)) << "a stale result is no failure";
    // Failure is recorded per id when completions are processed, which is why process_streaming
    // has to run before this check.
    EXPECT_TRUE(s_failedIds.contains(idB));
  }
  EXPECT_EQ(log.count("texture_replacement: failed to load texture pack/" + b.name), 1u);
  // A failed entry is neither loaded again nor prefetched.
  const auto hit = b.resolve();
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->texture, nullptr);
  {
    std::lock_guard lock(s_jobMutex);
    // Nothing is pending, so the resolve above answered from the entry without queuing the failed
    // load again.
    EXPECT_TRUE(s_pendingFullLoads.empty());
  }
  const uint64_t total = prefetch_status().total;
  prefetch_replacements(1 << 20);
  // The total stays as it was: a is no longer registered and b has failed, which leaves nothing to
  // prefetch.
  EXPECT_EQ(prefetch_status().total, total);
}

TEST_F(Streaming, PrefetchWithinItsBudgetCountsEachTextureOnce) {
  GameTexture a(1), b(2), c(3);
  const uint64_t idA = add(a, rgba_dds(16, 16));
  add(b, rgba_dds(16, 16));
  add(c, rgba_dds(16, 16));
  // The counts run for the process; this case counts from where it found them.
  const uint64_t before = prefetch_status().total;
  ASSERT_EQ(prefetch_status().done, before);
  // With a budget of 0 each texture is still counted and finished, but none is kept: bytes stays 0
  // and full is set. Were they not counted as done, waiters would hang.
  prefetch_replacements(0);
  wait_prefetch();
  auto s = prefetch_status();
  EXPECT_EQ(s.total - before, 3u);
  EXPECT_EQ(s.done - before, 3u);
  EXPECT_EQ(s.bytes, 0u);
  EXPECT_TRUE(s.full);

  prefetch_replacements(1 << 20);
  wait_prefetch();
  s = prefetch_status();
  EXPECT_EQ(s.total - before, 6u);
  // Three textures of 16 * 16 * 4 = 1024 bytes, 3072 in all.
  EXPECT_EQ(s.bytes, 3u * 16 * 16 * 4);
  EXPECT_FALSE(s.full);
  // Again: the same textures replace themselves, their bytes counted once.
  prefetch_replacements(3u * 16 * 16 * 4);
  wait_prefetch();
  s = prefetch_status();
  EXPECT_EQ(s.bytes, 3u * 16 * 16 * 4);
  EXPECT_FALSE(s.full);

  // A prefetched texture is made at once, with no load queued.
  const auto hit = a.resolve();
  ASSERT_TRUE(hit && hit->texture);
  EXPECT_EQ(hit->id, idA);
  {
    std::lock_guard lock(s_jobMutex);
    EXPECT_TRUE(s_pendingFullLoads.empty());
  }

  // Queued prefetch jobs of a removed entry count as done.
  hooks::set_workers_paused(true);
  // The paused workers leave these jobs in the queue, so removal and shutdown have to account for
  // them.
  prefetch_replacements(1 << 20);
  unregister_replacements(ReplacementKey(build_source_key(b.obj)));
  tr::shutdown();
  s = prefetch_status();
  EXPECT_EQ(s.done, s.total);
  // Four prefetch calls of three textures each. The last three were never loaded but count as
  // done, or a progress display would stop short of its total.
  EXPECT_EQ(s.total - before, 12u);
  clear_prefetched_replacements();
  EXPECT_EQ(prefetch_status().bytes, 0u);
}

TEST_F(Streaming, RemovingAVirtualEntryWaitsForItsRunningRead) {
  // A file callback that stops inside the read until told to go on. m guards both flags; calls is
  // read without it.
  struct Blocking {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false;
    std::atomic<int> calls{0};
    static bool read(void* user, const char*, std::vector<uint8_t>& out) {
      auto* self = static_cast<Blocking*>(user);
      ++self->calls;
      std::unique_lock lock(self->m);
      self->entered = true;
      // Wakes the test, which waits to know that the read has begun.
      self->cv.notify_all();
      // Waiting gives up m, so the test thread can take it to look at entered and to set release.
      self->cv.wait(lock, [&] { return self->release; });
      out = rgba_dds(4, 4);
      return true;
    }
  } source;
  GameTexture a(1);
  // A PNG name: no thumbnail read, only the full load reads.
  const std::string path = "v/" + a.name.substr(0, a.name.size() - 4) + ".png";
  // source lives on this test's stack and is gone before TearDown stops the workers, so no
  // callback may run once the removal has returned.
  const auto r = register_virtual_replacement(path, {&Blocking::read, &source}, {});
  ASSERT_NE(r.id, 0u);
  a.resolve();
  {
    std::unique_lock lock(source.m);
    source.cv.wait(lock, [&] { return source.entered; });
  }
  std::shared_ptr<VirtualReadState> state;
  {
    std::lock_guard lock(s_registryMutex);
    // The shared pointer is taken before the removal starts: afterwards the entry can no longer be
    // looked up, while this copy keeps its state alive.
    state = find_entry_locked(r.key, r.id)->virtualState;
  }
  std::atomic<bool> returned{false};
  // Removal blocks until the running read ends, so it needs a thread of its own; on this thread
  // nothing would be left to set release.
  std::thread remover([&] {
    unregister_replacement(r);
    returned = true;
  });
  // The lock is dropped at the end of each round, which lets the remover in to set cancelled.
  for (;;) {
    std::lock_guard lock(state->mutex);
    if (state->cancelled) break;
  }
  // The read is still inside the callback, so removal cannot have returned.
  EXPECT_FALSE(returned.load());
  {
    std::lock_guard lock(source.m);
    // Set under m, so the waiting callback cannot miss the change between its test and its sleep.
    source.release = true;
  }
  source.cv.notify_all();
  remover.join();
  EXPECT_TRUE(returned.load());
  std::vector<uint8_t> out;
  // A cancelled state turns the read away before the callback is reached, so calls stays at 1.
  EXPECT_FALSE(guarded_virtual_read(state.get(), {&Blocking::read, &source}, "again", out));
  EXPECT_EQ(source.calls.load(), 1);
  // The interrupted load still reports a completion, but its entry is gone and nothing is
  // published.
  ASSERT_TRUE(hooks::wait_for_completions(r.id, 1, kWait));
  EXPECT_EQ(tr::process_streaming().publishedTextures, 0u);
}

// A base with one level takes _mip1, _mip2 and so on, until a file is missing, unreadable or of
// the wrong size.
TEST_F(Streaming, SeparateMipFilesJoinAOneLevelBase) {
  GameTexture a(1);
  const std::string base = "pack/" + a.name.substr(0, a.name.size() - 4);
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::vector<uint8_t>>> mips;
    // The base counts as a level, so two good mips give 3. For a 64x32 base they must be 32x16 and
    // 16x8; a 16x16 second mip ends the chain at 2. With _mip1 absent the search stops there,
    // although _mip2 exists.
    uint32_t levels;
    const char* warning;
  } cases[] = {
      {"two mips", {{1, rgba_dds(32, 16)}, {2, rgba_dds(16, 8)}}, 3, nullptr},
      {"a wrong size", {{1, rgba_dds(32, 16)}, {2, rgba_dds(16, 16)}}, 2, "expected 16x8 for mip "},
      {"the first missing", {{2, rgba_dds(16, 8)}}, 1, nullptr},
      {"not a picture", {{1, {1, 2}}}, 1, "could not load mip "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lock(files.mutex);
      // Mip files of the previous case would otherwise join this one's chain.
      files.bytes.clear();
    }
    for (auto& [i, bytes] : c.mips) files.put(fmt::format("{}_mip{}.dds", base, i), bytes);
    const uint64_t id = add(a, rgba_dds(64, 32));
    // The log runs on through all cases, so a warning is counted against what was there just
    // before the load.
    const size_t warnings = c.warning ? log.count(c.warning) : 0;
    ASSERT_TRUE(a.resolve());
    // 64x32 is thumbnail-sized: whole at once, so ask for the full load.
    EntryLoadSnapshot snapshot;
    {
      std::lock_guard lock(s_registryMutex);
      // The snapshot is taken under the registry lock and the load then runs without it, so
      // reading files does not hold up the registry.
      snapshot = snapshot_entry(build_source_key(a.obj), *find_entry_locked(build_source_key(a.obj), id));
    }
    const auto t = load_virtual_replacement(snapshot);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->mips, c.levels);
    // The data holds all levels one after another: for three, (2048 + 512 + 128) * 4 = 10752
    // bytes.
    EXPECT_EQ(t->data.size(), gfx::calc_texture_size(t->format, 64, 32, c.levels));
    if (c.warning) EXPECT_EQ(log.count(c.warning), warnings + 1);
    // Each case registers the same name again, so the old entry has to go first.
    clear_replacements();
  }
  // A mip file with levels of its own gives its first; a source that has
  // 1x1 mips for ever ends the chain at 1x1 instead of looping.
  {
    qvtest::DdsBuilder mip;
    mip.rgba().mipmapped(2);
    mip.width = 32, mip.height = 16;
    // Data for both levels, (512 + 128) * 4 = 2560 bytes, so that the file is complete as its
    // header describes it.
    mip.dataBytes = gfx::calc_texture_size(gfx::TextureFormat::RGBA8Unorm, 32, 16, 2);
    files.put(base + "_mip1.dds", mip.bytes());
    const uint64_t id = add(a, rgba_dds(64, 32));
    EntryLoadSnapshot snapshot;
    {
      std::lock_guard lock(s_registryMutex);
      snapshot = snapshot_entry(build_source_key(a.obj), *find_entry_locked(build_source_key(a.obj), id));
    }
    // The base and the mip file's 32x16 level. Its 16x8 level is not taken, though it would fit as
    // the next one.
    EXPECT_EQ(load_virtual_replacement(snapshot)->mips, 2u);
    clear_replacements();
    for (int i = 1; i <= 40; ++i) {
      // Sides are 2, 1, and then 1 for the other files. The size after 1x1 is 1x1 again, so the
      // size check alone would accept all forty; 4x4, 2x2 and 1x1 make the 3 levels expected.
      const int side = i < 3 ? 4 >> i : 1;
      files.put(fmt::format("{}_mip{}.dds", base, i), rgba_dds(side, side));
    }
    const uint64_t small = add(a, rgba_dds(4, 4));
    {
      std::lock_guard lock(s_registryMutex);
      snapshot = snapshot_entry(build_source_key(a.obj), *find_entry_locked(build_source_key(a.obj), small));
    }
    EXPECT_EQ(load_virtual_replacement(snapshot)->mips, 3u);
    clear_replacements();
    std::lock_guard lock(files.mutex);
    files.bytes.clear();
  }
  // A base with its own levels takes no mip files.
  files.put(base + "_mip1.dds", rgba_dds(32, 16));
  qvtest::DdsBuilder three;
  three.rgba().mipmapped(3);
  three.width = 64, three.height = 32;
  three.dataBytes = gfx::calc_texture_size(gfx::TextureFormat::RGBA8Unorm, 64, 32, 3);
  const uint64_t id = add(a, three.bytes());
  EntryLoadSnapshot snapshot;
  {
    std::lock_guard lock(s_registryMutex);
    snapshot = snapshot_entry(build_source_key(a.obj), *find_entry_locked(build_source_key(a.obj), id));
  }
  // Still 3: the _mip1 file put there above is left aside, because the base brings levels of its
  // own.
  EXPECT_EQ(load_virtual_replacement(snapshot)->mips, 3u);
}

// Counts this process's threads by name through Linux's /proc. A thread name there holds at most
// 15 characters, so only the beginning is compared. A task that ends before its file is read
// leaves comm empty and is not counted.
int worker_threads() {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    n += comm.rfind("Zezedo texture", 0) == 0;
  }
  return n;
}

// A new worker names itself once it runs; wait for that, within a bound.
int settled_worker_threads(int expected) {
  int n = worker_threads();
  for (int i = 0; i < 100000 && n != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    n = worker_threads();
  }
  // After about ten seconds the last count is returned anyway, so a failing test shows the number
  // it found.
  return n;
}

TEST_F(Streaming, WorkerPoolSizeNamesAndShutdown) {
  struct Count {
    // h is the number of hardware threads. Half of it is used, rounded down and kept between 1 and
    // 4: 5 gives 2, 16 gives 4, and an unknown count of 0 still gives 1.
    uint32_t h, workers;
  } table[] = {{0, 1}, {1, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {8, 4}, {16, 4}};
  for (const auto& c : table) EXPECT_EQ(auto_worker_count(c.h), c.workers) << c.h;

  // Has to come before the first registration, since the thumbnail load of add starts the pool.
  hooks::set_worker_count(3);
  GameTexture a(1);
  const uint64_t idA = add(a, rgba_dds(4, 4));
  EXPECT_EQ(settled_worker_threads(3), 3);
  hooks::set_worker_count(1);  // ignored while the pool runs
  tr::shutdown();
  // Joined; the kernel may list a task for a moment longer.
  EXPECT_EQ(settled_worker_threads(0), 0);
  {
    std::lock_guard lock(s_jobMutex);
    EXPECT_TRUE(s_workerCompletions.empty());
    EXPECT_TRUE(s_pendingFullLoads.empty());
  }
  add(a, rgba_dds(4, 4));
  // The pool starts again with 3 workers, so the request for 1 was dropped and not kept for the
  // next start.
  EXPECT_EQ(settled_worker_threads(3), 3);
  (void)idA;
}

TEST_F(Streaming, ReplacementCacheEvictsTheLeastRecentlyUsedAboveFourGibibytes) {
  // Only the description is big: 32768 * 16384 * 4 bytes is 2 GiB by calculation, and no pixels
  // are allocated.
  auto big = [](uint32_t seed) {
    auto ref = std::make_shared<gfx::TextureObject>();
    ref->format = gfx::TextureFormat::RGBA8Unorm;
    ref->width = 32768, ref->height = 16384, ref->mipCount = 1;  // 2 GiB
    ref->label = std::to_string(seed);
    return ref;
  };
  const uint64_t invalidations = gx::texture::replacement_invalidations();
  // These addresses serve as distinct keys and are never read through.
  const ReplacementKey k1 = TexturePointerKey{reinterpret_cast<void*>(0x10000)};
  const ReplacementKey k2 = TexturePointerKey{reinterpret_cast<void*>(0x20000)};
  const ReplacementKey k3 = TexturePointerKey{reinterpret_cast<void*>(0x30000)};
  // Held to the end, as the cache function expects its caller to have the lock and the cache
  // fields are read directly.
  std::lock_guard lock(s_registryMutex);
  cache_replacement_locked(k1, 1, big(1), Tier::Full);
  cache_replacement_locked(k2, 2, big(2), Tier::Full);
  // Exactly 4 GiB is still within the limit, so nothing is evicted yet.
  EXPECT_EQ(s_replacementCacheBytes, 4ull << 30);
  EXPECT_EQ(gx::texture::replacement_invalidations(), invalidations);
  cache_replacement_locked(k3, 3, big(3), Tier::Full);
  // The third brings the sum to 6 GiB; dropping k1, the one used longest ago, brings it back to 4.
  EXPECT_EQ(s_replacementCacheBytes, 4ull << 30);
  EXPECT_FALSE(s_cacheByKey.contains(k1));
  EXPECT_TRUE(s_cacheByKey.contains(k3));
  // The eviction raises the count by one, whereas filling the cache left it alone.
  EXPECT_EQ(gx::texture::replacement_invalidations(), invalidations + 1);
}

}  // namespace
