/*
 * Keeps a table of streams, each with its newest packet of results, and builds the jobs whose
 * packets will be filled. A caller creates a stream, takes a sequence number and makes a job for
 * it; publish later swaps the packet in, and latest hands it to readers. A handle joins a slot to
 * a generation, so a result that arrives after destroy_stream finds no stream. One mutex guards
 * the table.
 */
#include "gfx/readback_streams.hpp"

#include <algorithm>
#include <mutex>

#include "logging.hpp"

namespace zezedo::gfx::readback {

namespace {

constexpr Module Log{"zezedo::gfx::readback"};

struct Stream {
  uint32_t generation = 1;
  bool live = false;
  uint64_t sequence = 0;
  std::shared_ptr<const Packet> latest;
};

std::mutex sMutex;
std::vector<Stream> sStreams;
bool sSupported = false;

// The caller must hold sMutex and drop the pointer before unlocking, since create_stream may grow
// the vector and move its elements. The low half of a handle is slot + 1, so handle 0 matches
// nothing. 0x100000001 means slot 0 in generation 1, and fails once destroy_stream raises that
// slot to generation 2.
Stream* find(uint64_t handle) {
  uint32_t slot = uint32_t(handle);
  if (slot == 0 || slot > sStreams.size()) return nullptr;
  Stream& s = sStreams[slot - 1];
  return s.live && s.generation == uint32_t(handle >> 32) ? &s : nullptr;
}

}  // namespace

const Output* Packet::find(uint64_t key) const {
  auto it =
      std::lower_bound(outputs.begin(), outputs.end(), key, [](const Output& o, uint64_t k) { return o.key < k; });
  return it != outputs.end() && it->key == key ? &*it : nullptr;
}

bool supported() { return sSupported; }
void set_supported(bool value) { sSupported = value; }

uint64_t create_stream() {
  std::lock_guard lock(sMutex);
  size_t slot = 0;
  while (slot < sStreams.size() && sStreams[slot].live) ++slot;
  if (slot == sStreams.size()) sStreams.emplace_back();
  Stream& s = sStreams[slot];
  s.live = true;
  s.sequence = 0;
  s.latest.reset();
  return uint64_t(s.generation) << 32 | (slot + 1);
}

void destroy_stream(uint64_t handle) {
  std::lock_guard lock(sMutex);
  if (Stream* s = find(handle)) {
    s->live = false;
    s->latest.reset();
    ++s->generation;
  }
}

bool valid_stream(uint64_t handle) {
  std::lock_guard lock(sMutex);
  return find(handle) != nullptr;
}

uint64_t next_sequence(uint64_t handle) {
  std::lock_guard lock(sMutex);
  Stream* s = find(handle);
  return s ? s->sequence++ : 0;
}

std::shared_ptr<const Packet> latest(uint64_t handle) {
  std::lock_guard lock(sMutex);
  Stream* s = find(handle);
  return s ? s->latest : nullptr;
}

void publish(const std::shared_ptr<Packet>& packet) {
  std::lock_guard lock(sMutex);
  // Readers holding the previous packet keep it alive through their own pointer.
  if (Stream* s = find(packet->stream)) s->latest = packet;
}

std::shared_ptr<Job> create_job(uint64_t stream, uint64_t sequence, JobKind kind, std::vector<Output> outputs,
                                uint32_t size) {
  // Packet::find is a binary search, so the outputs must be in key order before the packet takes
  // them.
  std::sort(outputs.begin(), outputs.end(), [](const Output& a, const Output& b) { return a.key < b.key; });
  auto packet = std::make_shared<Packet>();
  packet->stream = stream;
  packet->sequence = sequence;
  packet->time = std::chrono::steady_clock::now();
  packet->outputs = std::move(outputs);
  packet->bytes.assign(size, 0);
  auto job = std::make_shared<Job>();
  job->kind = kind;
  job->packet = std::move(packet);
  return job;
}

void fail_job(const Job&, const char* reason) { Log.warn("capture failed: {}", reason); }

bool capture_color(uint64_t stream, uint64_t key, uint32_t* width, uint32_t* height) {
  FrameSink* frame = open_frame();
  return frame && frame->capture_color(stream, key, width, height);
}

}  // namespace zezedo::gfx::readback
