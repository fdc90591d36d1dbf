// The disc hash, once per run on a thread of its own: the game's identity
// for the service. Disc images are read through the program's own readers,
// so an RVZ or WIA image hashes like the plain image it holds.
#include <algorithm>
#include <memory>

#include "common/disc.h"
#include "online/ra/ra_internal.h"
#include "platform/rcheevos/rc_hash.h"
#include "runtime/base/log.h"

namespace rt::ra {
namespace {

// Hashes the disc on a worker: startHash launches computeHash, which gives the rcheevos hasher a
// set of file callbacks over disc::Image, stores the result in s_hash and then sets s_hashReady.
// The path and the hash have no lock, so the path must be set before startHash and the hash read
// only after hashReady() is true. stopHash has to run before exit, because destroying a joinable
// std::thread terminates the program.
std::string s_discPath;
std::string s_hash;
std::thread s_hashThread;
std::atomic<bool> s_hashReady{false};
std::atomic<bool> s_hashStop{false};

// One open disc: discOpen allocates it and discClose deletes it. Seeking only moves `position`;
// the image itself is read at absolute offsets.
struct Handle {
  std::unique_ptr<disc::Image> image;
  u64 position = 0;
};

void* discOpen(const char* path, void*) {
  std::string error;
  auto image = disc::open(path, error);
  if (!image) {
    logf("ra", "hash: cannot open the disc image: %s", error.c_str());
    return nullptr;
  }
  return new Handle{std::move(image), 0};
}

void discSeek(void* h, int64_t offset, int origin) {
  auto* handle = static_cast<Handle*>(h);
  const i64 size = i64(handle->image->size());
  // `origin` counts as in fseek: with a size of 1000, origin 2 and offset -100 give 900. Targets
  // outside the image are clamped to its ends.
  i64 base = origin == 1 ? i64(handle->position) : origin == 2 ? size : 0;
  i64 to = std::clamp<i64>(base + offset, 0, size);
  handle->position = u64(to);
}

int64_t discTell(void* h) { return int64_t(static_cast<Handle*>(h)->position); }

size_t discRead(void* h, void* buffer, size_t count) {
  auto* handle = static_cast<Handle*>(h);
  // Quitting ends a hash in the middle: the disc reads as ended.
  if (s_hashStop.load(std::memory_order_relaxed)) return 0;
  const u64 size = handle->image->size();
  if (handle->position >= size) return 0;
  const u64 n = std::min<u64>(count, size - handle->position);
  // The image takes a 32-bit length, so a larger request fails instead of being cut. `position`
  // moves only after a successful read.
  if (n == 0 || n > 0xFFFFFFFFu || !handle->image->read(handle->position, buffer, u32(n))) return 0;
  handle->position += n;
  return size_t(n);
}

void discClose(void* h) { delete static_cast<Handle*>(h); }

void hashMessage(const char* text, void*) { logf("ra", "hash: %s", text); }

void computeHash() {
  rc_hash_iterator_t it;
  rc_hash_initialize_iterator(&it, s_discPath.c_str(), nullptr, 0);
  it.verbose_message = hashMessage;
  it.error_message = hashMessage;
  it.reader = {discOpen, discSeek, discTell, discRead, discClose};
  char hash[33] = {};
  const int ok = rc_hash_generate(hash, RC_CLIENT_CONSOLE_GAMECUBE, &it);
  rc_hash_destroy_iterator(&it);
  if (ok) {
    s_hash = hash;
    logf("ra", "disc hash %s", hash);
  } else {
    logf("ra", "could not hash the disc %s", s_discPath.c_str());
  }
  // Set after a failure too, with s_hash left empty, so that nobody waits for good. The release
  // store pairs with the acquire in hashReady(): whoever sees true also sees the finished s_hash.
  s_hashReady.store(true, std::memory_order_release);
}

}  // namespace

void startHash() {
  if (s_hashThread.joinable() || s_hashReady.load(std::memory_order_acquire) || s_discPath.empty()) return;
  s_hashThread = std::thread(computeHash);
}

bool hashStarted() { return s_hashThread.joinable() || s_hashReady.load(std::memory_order_acquire); }
bool hashReady() { return s_hashReady.load(std::memory_order_acquire); }
const std::string& discHash() { return s_hash; }
const std::string& discPath() { return s_discPath; }
void setDiscPath(const std::string& path) { s_discPath = path; }

void stopHash() {
  s_hashStop.store(true, std::memory_order_relaxed);
  if (s_hashThread.joinable()) s_hashThread.join();
}

}  // namespace rt::ra
