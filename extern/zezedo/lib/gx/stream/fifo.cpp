/*
 * Buffers the command bytes that the producer appends and has them decoded in stream order, by a
 * worker thread or by the calling thread, depending on the mode. Four positions govern it: stream
 * base, processed, published, and base plus buffer size, in that rising order. publish and
 * finish_draw move the published mark during a frame; drain decodes everything buffered, waits for
 * it and empties the buffer. The mutex protects the block's address and base while a chunk is
 * decoded, and appending without growth needs no lock, because decoding stops at the published
 * mark. init must run before any writing.
 */
#include "zezedo/fifo.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gx/draw/copies.hpp"
#include "zezedo/lib/gx/draw/draw.hpp"
#include "zezedo/lib/gx/state/pending.hpp"
#include "zezedo/lib/gx/stream/command_processor.hpp"
#include "zezedo/lib/gx/texture/texture_cache.hpp"
#include "zezedo/lib/host/thread.hpp"

namespace zezedo::gx::fifo {

namespace detail {
uint8_t* sBufferData = nullptr;
// Atomic because the worker loads it while the producer appends without the mutex.
std::atomic<uint32_t> sBufferSize{0};
uint32_t sBufferCapacity = 0;
// While set, publish and finish_draw do nothing and patch_u32 is fatal.
bool sInDisplayList = false;
uint8_t* sDlBuffer = nullptr;
uint32_t sDlSize = 0;
uint32_t sDlWritePos = 0;
bool sDlOverflow = false;
}  // namespace detail

using namespace detail;

namespace {

constexpr Module Log{"zezedo::gx::fifo"};
constexpr uint32_t kInitialCapacity = 65536;
constexpr uint32_t kDrawsPerPublish = 16;

ProcessingMode sProcessingMode = ProcessingMode::Threaded;
// Stream position of byte 0 of the buffer. Written by the producer under
// the mutex; the worker reads it under the mutex.
uint64_t sStreamBase = 0;
// Stream position up to which bytes may be decoded. Its release store makes the bytes before it
// visible to the worker, so bytes below it must no longer change.
std::atomic<uint64_t> sPublished{0};
// Stream position up to which bytes have been decoded. It trails sPublished and is what drain
// waits on.
std::atomic<uint64_t> sProcessed{0};
// A counter, not a flag: each wake changes its value, so a wait on an older value returns.
std::atomic<uint32_t> sWorkerWake{0};
std::atomic<DrawDoneCallback> sDrawDoneCallback{nullptr};
std::mutex sBufferMutex;
std::optional<thread::Thread> sWorkerThread;
bool sFrameActive = false;
// Draws finished since the last publication or drain.
uint32_t sPendingDraws = 0;

bool worker_exists() { return sWorkerThread.has_value(); }

void wake_worker() {
  sWorkerWake.fetch_add(1, std::memory_order_release);
  sWorkerWake.notify_all();
}

void stop_worker() {
  if (!sWorkerThread) return;
  sWorkerThread->request_stop();
  sWorkerThread->join();
  sWorkerThread.reset();
}

// Decodes the published bytes up to target. By the worker (with the buffer
// mutex around each chunk) or by the thread that publishes or drains.
void process_to(uint64_t target, bool byWorker) {
  bool threaded = sProcessingMode == ProcessingMode::Threaded;
  uint64_t processed = sProcessed.load(std::memory_order_relaxed);
  while (processed < target) {
    std::unique_lock lock(sBufferMutex, std::defer_lock);
    if (threaded) lock.lock();
    uint64_t base = sStreamBase, end = base + sBufferSize.load(std::memory_order_relaxed);
    if (processed < base || target > end)
      Log.fatal("FIFO processing range [{}, {}) is outside buffered range [{}, {})", processed, target, base, end);
    uint64_t remaining = target - processed;
    uint64_t result = process(sBufferData + (processed - base), uint32_t(remaining));
    if (threaded) lock.unlock();
    // The cast drops the flag in bit 32: a result of 0x100000025 means 37 bytes consumed, ending
    // in a draw-done write.
    uint32_t consumed = uint32_t(result);
    if (consumed == 0 || consumed > remaining)
      Log.fatal("FIFO processor made invalid progress: processed {} of {} remaining bytes", consumed, remaining);
    // At the exact point of the stream, without the mutex.
    if (result & kDrawDoneFlag) {
      if (DrawDoneCallback fn = sDrawDoneCallback.load(std::memory_order_acquire)) fn();
    }
    // Advanced after the callback has returned, so a thread waiting for this position in drain
    // also waits for the callback.
    processed += consumed;
    sProcessed.store(processed, byWorker ? std::memory_order_release : std::memory_order_relaxed);
    if (threaded) sProcessed.notify_all();
  }
}

void worker_main(std::stop_token token) {
  // A stop request must change the wake counter, or a sleeping worker would not notice it.
  std::stop_callback onStop(token, wake_worker);
  for (;;) {
    // The counter is read before the positions: a publication after this
    // changes it, so the wait below returns at once.
    uint32_t wake = sWorkerWake.load(std::memory_order_acquire);
    uint64_t published = sPublished.load(std::memory_order_acquire);
    if (published != sProcessed.load(std::memory_order_relaxed)) {
      process_to(published, true);
      continue;
    }
    // Reached once the published bytes are decoded, so a stop does not cut off published work.
    // Bytes that were appended but not published are left undecoded.
    if (token.stop_requested()) break;
    sWorkerWake.wait(wake, std::memory_order_acquire);
  }
}

bool publishing_closed() { return !sFrameActive || sProcessingMode == ProcessingMode::DrainOnly || sInDisplayList; }

// Steps shared by publish and finish_draw once publishing is open.
void publish_now() {
  uint64_t target = sStreamBase + sBufferSize.load(std::memory_order_relaxed);
  // Nothing new since the last publication, so neither the worker is woken nor the draw count
  // reset.
  if (target <= sPublished.load(std::memory_order_relaxed)) return;
  sPendingDraws = 0;
  sPublished.store(target, std::memory_order_release);
  if (sProcessingMode == ProcessingMode::Threaded) {
    wake_worker();
  } else {
    process_to(target, false);
  }
}

}  // namespace

// Values other than 1 and 2, such as 0 or 7, select the threaded mode.
ProcessingMode mode_from_config(uint32_t value) {
  switch (value) {
    case 1:
      return ProcessingMode::Inline;
    case 2:
      return ProcessingMode::DrainOnly;
    default:
      return ProcessingMode::Threaded;
  }
}

void init(ProcessingMode mode) {
  // The worker must be gone before the buffer is freed and the positions return to zero. The new
  // one starts last, when all the state it reads is set. The draw-done callback is kept across a
  // new init.
  stop_worker();
  sProcessingMode = mode;
  std::free(sBufferData);
  sBufferData = static_cast<uint8_t*>(std::malloc(kInitialCapacity));
  if (!sBufferData) Log.fatal("fifo::init: failed to allocate {} bytes", kInitialCapacity);
  sBufferSize.store(0, std::memory_order_relaxed);
  sBufferCapacity = kInitialCapacity;
  sInDisplayList = false;
  sDlBuffer = nullptr;
  sDlSize = 0;
  sDlWritePos = 0;
  sDlOverflow = false;
  sFrameActive = false;
  sPendingDraws = 0;
  sStreamBase = 0;
  sPublished.store(0);
  sProcessed.store(0);
  sWorkerWake.store(0);
  if (mode == ProcessingMode::Threaded)
    sWorkerThread.emplace(thread::Options{"Zezedo FIFO processor", 1, 1}, worker_main);
}

void shutdown() { stop_worker(); }

ProcessingMode processing_mode() { return sProcessingMode; }

void begin_frame() { sFrameActive = true; }

// Closes publishing but does not drain: bytes still unpublished stay buffered until a drain or a
// publication in a later frame.
void end_frame() {
  sFrameActive = false;
  clear_draw_cache();
  texture::end_frame();
}

// Doubles the capacity, or takes the exact size if that is larger, up to 0xFFFFFFFF bytes. With
// 65536 bytes full, 100 more give 131072. The source must not lie in the buffer itself, since
// realloc may move the block before the copy.
void write_data_grow(const void* p, uint32_t n) {
  uint32_t size = sBufferSize.load(std::memory_order_relaxed);
  uint64_t newSize = uint64_t(size) + n;
  if (newSize > 0xFFFFFFFFu) Log.fatal("fifo::write_data: buffer size overflow");
  uint64_t capacity = std::min<uint64_t>(std::max<uint64_t>(2ull * sBufferCapacity, newSize), 0xFFFFFFFFu);
  {
    // The worker reads the buffer only under the mutex, so it never sees
    // the old block after it moved.
    std::unique_lock lock(sBufferMutex, std::defer_lock);
    if (worker_exists()) lock.lock();
    void* grown = std::realloc(sBufferData, capacity);
    if (!grown) Log.fatal("fifo::write_data: failed to allocate {} bytes", capacity);
    sBufferData = static_cast<uint8_t*>(grown);
  }
  // Done outside the mutex: these bytes lie past the published mark, where the worker does not
  // read.
  std::memcpy(sBufferData + size, p, n);
  sBufferCapacity = uint32_t(capacity);
  sBufferSize.store(uint32_t(newSize), std::memory_order_relaxed);
}

void publish() {
  if (publishing_closed()) return;
  publish_now();
}

// Batches wakeups: the 16th draw since the last publication publishes all of them together.
void finish_draw() {
  if (publishing_closed()) return;
  if (++sPendingDraws < kDrawsPerPublish) return;
  publish_now();
}

// Works outside a frame too, and is the one way bytes get decoded in DrainOnly mode.
void drain() {
  uint32_t size = sBufferSize.load(std::memory_order_relaxed);
  if (size == 0) return;
  uint64_t target = sStreamBase + size;
  if (sProcessingMode == ProcessingMode::Threaded) {
    sPublished.store(target, std::memory_order_release);
    wake_worker();
    for (int spins = 0;;) {
      uint64_t processed = sProcessed.load(std::memory_order_acquire);
      if (processed >= target) break;
      // Polls briefly first, since a short backlog is often done before a sleep would pay off.
      if (++spins < 64) continue;
      sProcessed.wait(processed, std::memory_order_acquire);
    }
  } else {
    sPublished.store(target, std::memory_order_relaxed);
    process_to(target, false);
  }
  {
    std::lock_guard lock(sBufferMutex);
    // The base moves up by the drained size, so positions keep rising while buffer offsets restart
    // at 0: base 1000 with 200 bytes becomes base 1200 with none. Offsets taken before a drain are
    // invalid after it.
    sStreamBase = target;
    sBufferSize.store(0, std::memory_order_relaxed);
  }
  sPendingDraws = 0;
}

// Returns the previous callback. The callback runs on the decoding thread: the worker in threaded
// mode, otherwise the thread that publishes or drains.
DrawDoneCallback set_draw_done_callback(DrawDoneCallback fn) { return sDrawDoneCallback.exchange(fn); }

void begin_display_list(uint8_t* buffer, uint32_t size) {
  sInDisplayList = true;
  sDlBuffer = buffer;
  sDlSize = size;
  sDlWritePos = 0;
  sDlOverflow = false;
}

void detail::display_list_overflow(uint32_t n) {
  sDlOverflow = true;
  Log.error("display list of {} bytes is full at {} bytes ({} more did not fit): capture stopped, the list is empty",
            sDlSize, sDlWritePos, n);
}

// Returns the length rounded up to 32 bytes, so 37 written bytes give 64, with the gap zeroed as
// far as the buffer reaches. Returns 0 after an overflow or with a null buffer.
uint32_t end_display_list() {
  sInDisplayList = false;
  uint32_t padded = 0;
  if (!sDlOverflow && sDlBuffer) {
    padded = (sDlWritePos + 31) & ~31u;
    std::memset(sDlBuffer + sDlWritePos, 0, std::min(padded, sDlSize) - sDlWritePos);
  }
  sDlBuffer = nullptr;
  sDlSize = 0;
  sDlWritePos = 0;
  sDlOverflow = false;
  return padded;
}

// Overwrites four bytes already in the buffer, in big-endian order. This takes no lock, so it is
// fatal once the offset has been published, when the worker may be reading it.
void patch_u32(uint32_t offset, uint32_t value) {
  uint32_t size = sBufferSize.load(std::memory_order_relaxed);
  if (sInDisplayList || uint64_t(offset) + 4 > size)
    Log.fatal("fifo::patch_u32: invalid patch offset {} (buffer size {})", offset, size);
  if (sStreamBase + offset < sPublished.load(std::memory_order_acquire))
    Log.fatal("fifo::patch_u32: offset {} is below the published watermark", offset);
  uint32_t be = __builtin_bswap32(value);
  std::memcpy(sBufferData + offset, &be, 4);
}

uint8_t* get_buffer_data() { return sBufferData; }
uint32_t get_buffer_size() { return sBufferSize.load(std::memory_order_relaxed); }

// Throws away unpublished bytes without decoding them. The base returns to the processed position,
// which equals the published one here, so the next append continues the stream without a gap.
void clear_buffer() {
  if (sPublished.load(std::memory_order_acquire) != sProcessed.load(std::memory_order_acquire))
    Log.fatal("fifo::clear_buffer: published commands are still pending");
  std::lock_guard lock(sBufferMutex);
  sStreamBase = sProcessed.load(std::memory_order_relaxed);
  sBufferSize.store(0, std::memory_order_relaxed);
  sPendingDraws = 0;
}

// The values are loaded one after another, so the worker may advance between them. Call it on the
// producer's thread, which owns the base and capacity.
Positions positions() {
  return {sStreamBase, sPublished.load(std::memory_order_acquire), sProcessed.load(std::memory_order_acquire),
          sBufferSize.load(std::memory_order_relaxed), sBufferCapacity};
}

}  // namespace zezedo::gx::fifo
