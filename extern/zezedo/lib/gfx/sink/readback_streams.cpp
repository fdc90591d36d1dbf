/*
 * Keeps the newest finished readback packet of each stream and hands it to readers as shared,
 * constant data. A capture takes a number from next_sequence, gets its job and packet from
 * create_job, and ends in complete_job, which fills the bytes and publishes, or in fail_job, which
 * only logs. Streams live in reusable slots under g_mutex, and handles carry a generation so that
 * a stale one is refused.
 */
#include "zezedo/lib/gfx/sink/readback_streams.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "zezedo/lib/core/logging.hpp"

namespace zezedo::gfx::readback {

namespace {

constexpr Module Log{"zezedo::gfx::readback"};

struct Stream {
  uint32_t generation = 1;
  bool active = false;
  uint64_t nextSequence = 1;
  std::shared_ptr<const Packet> latest;
};

std::mutex g_mutex;
std::vector<Stream> g_streams;
std::vector<uint32_t> g_freeStreams;  // a stack: the slot freed last is reused first
std::atomic<bool> g_supported{false};
std::atomic<detail::ReleaseBufferFn> g_releaseBuffer{nullptr};

// Call with g_mutex held, and drop the pointer before unlocking, since g_streams can grow and
// move. The low half of a handle is the slot plus 1, so 0 is never valid: slot 2 at generation 5
// has low half 3 and high half 5, and stops matching once a destroy raises the generation to 6.
Stream* live(uint64_t handle) {
  const uint32_t low = uint32_t(handle);
  if (low == 0 || low > g_streams.size()) return nullptr;
  Stream& s = g_streams[low - 1];
  return s.active && s.generation == uint32_t(handle >> 32) ? &s : nullptr;
}

}  // namespace

Job::~Job() {
  if (!buffer) return;
  if (detail::ReleaseBufferFn release = g_releaseBuffer.load()) release(std::move(buffer), sizeClass);
}

// The binary search needs outputs sorted by key, which create_job sees to.
const Output* Packet::find(uint64_t key) const {
  auto it =
      std::lower_bound(outputs.begin(), outputs.end(), key, [](const Output& o, uint64_t k) { return o.key < k; });
  return it != outputs.end() && it->key == key ? &*it : nullptr;
}

bool supported() { return g_supported.load(); }
void set_supported(bool value) { g_supported.store(value); }

uint64_t create_stream() {
  // Declared before the lock, so it is destroyed after the unlock.
  std::shared_ptr<const Packet> dropped;
  std::lock_guard lock(g_mutex);
  uint32_t slot;
  if (!g_freeStreams.empty()) {
    slot = g_freeStreams.back();
    g_freeStreams.pop_back();
  } else {
    slot = uint32_t(g_streams.size());
    g_streams.emplace_back();
  }
  Stream& s = g_streams[slot];
  s.active = true;
  s.nextSequence = 1;
  dropped = std::move(s.latest);
  return uint64_t(s.generation) << 32 | (slot + 1);
}

void destroy_stream(uint64_t handle) {
  std::shared_ptr<const Packet> dropped;  // released after the lock
  std::lock_guard lock(g_mutex);
  Stream* s = live(handle);
  if (!s) return;
  dropped = std::move(s->latest);
  s->active = false;
  // Wraps to 1, so the high half of a handle is never 0.
  s->generation = s->generation == 0xFFFFFFFFu ? 1 : s->generation + 1;
  g_freeStreams.push_back(uint32_t(handle) - 1);
}

bool valid_stream(uint64_t handle) {
  std::lock_guard lock(g_mutex);
  return live(handle) != nullptr;
}

uint64_t next_sequence(uint64_t handle) {
  std::lock_guard lock(g_mutex);
  Stream* s = live(handle);
  // Live streams count from 1, so 0 means a dead handle.
  return s ? s->nextSequence++ : 0;
}

std::shared_ptr<const Packet> latest(uint64_t handle) {
  std::lock_guard lock(g_mutex);
  Stream* s = live(handle);
  return s ? s->latest : nullptr;
}

std::shared_ptr<Job> create_job(uint64_t stream, uint64_t sequence, JobKind kind, std::vector<Output> outputs,
                                uint32_t size) {
  std::sort(outputs.begin(), outputs.end(), [](const Output& a, const Output& b) { return a.key < b.key; });
  auto packet = std::make_shared<Packet>();
  packet->stream = stream;
  packet->sequence = sequence;
  // The time the job was made, not when its data arrived.
  packet->timestamp = std::chrono::steady_clock::now();
  packet->outputs = std::move(outputs);
  packet->bytes.assign(size, 0);
  auto job = std::make_shared<Job>();
  job->packet = std::move(packet);
  job->kind = kind;
  job->size = size;
  return job;
}

void complete_job(const std::shared_ptr<Job>& job, std::span<const uint8_t> data) {
  std::vector<uint8_t>& bytes = job->packet->bytes;
  // Nothing is published on a mismatch, so readers keep the previous packet.
  if (data.size() != bytes.size()) return fail_job(*job, "mapped size does not match the output");
  if (!data.empty()) std::memcpy(bytes.data(), data.data(), data.size());
  publish_job(job);
}

void fail_job(const Job&, const char* reason) { Log.warn("capture failed: {}", reason); }

// Readers share the packet without a lock, so its bytes must be final by now. With 7 as the
// latest, a 6 or another 7 is dropped and an 8 replaces it.
void publish_job(const std::shared_ptr<Job>& job) {
  std::shared_ptr<const Packet> replaced;  // released after the lock
  std::lock_guard lock(g_mutex);
  Stream* s = live(job->packet->stream);
  // An older result finishing late never replaces a newer one.
  if (!s || (s->latest && s->latest->sequence >= job->packet->sequence)) return;
  replaced = std::exchange(s->latest, job->packet);
}

bool capture_color(uint64_t stream, uint64_t key, uint32_t* width, uint32_t* height) {
  // The recorder knows the open pass's colour target.
  FrameSink* frame = open_frame();
  return frame && frame->capture_color(stream, key, width, height);
}

namespace detail {

// Slots and generations start over, so handles from before must not be used afterwards.
void clear_streams() {
  std::vector<Stream> dropped;  // with their packets, after the lock
  std::lock_guard lock(g_mutex);
  dropped = std::move(g_streams);
  g_streams.clear();
  g_freeStreams.clear();
}

void set_release_buffer(ReleaseBufferFn fn) { g_releaseBuffer.store(fn); }

}  // namespace detail

}  // namespace zezedo::gfx::readback
