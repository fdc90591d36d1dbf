#pragma once
// The render worker: one thread that runs the GPU side of each frame in the
// order the recording thread queued it. Every enqueue made on the worker
// itself, or while it is stopped, runs at once on the caller's thread, so the
// same paths work with and without it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zezedo::gfx::render_worker {

enum class ItemKind : uint8_t { BeginFrame = 0, EncodePass = 1, EndFrame = 2, Work = 3, Shutdown = 4 };

struct SyncState {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
};

// Moved into and out of the queue, never copied.
struct QueueItem {
  ItemKind kind = ItemKind::Work;
  uint64_t frameId = 0;
  uint32_t passIndex = 0;
  std::function<void()> fn;
  std::shared_ptr<SyncState> sync;

  QueueItem() = default;
  QueueItem(QueueItem&&) = default;
  QueueItem& operator=(QueueItem&&) = default;
  QueueItem(const QueueItem&) = delete;
  QueueItem& operator=(const QueueItem&) = delete;
};

class BoundedQueue {
 public:
  explicit BoundedQueue(uint64_t capacity) : capacity_(capacity) {}

  // Blocks while full. A closed queue refuses the item and leaves it with
  // the caller.
  bool push(QueueItem&& item);
  // Waits up to timeoutMs for an item. closedOut tells the consumer the
  // queue is closed and has nothing left.
  std::optional<QueueItem> pop_for(uint32_t timeoutMs, bool& closedOut);
  void close();
  // Drops every item and opens the queue again.
  void reset();
  uint64_t size();

 private:
  std::optional<QueueItem> take_front(std::unique_lock<std::mutex>& lock);

  const uint64_t capacity_;
  std::mutex mutex_;
  std::condition_variable notEmpty_;
  std::condition_variable notFull_;
  std::deque<QueueItem> items_;
  bool closed_ = false;
};

constexpr uint64_t QueueCapacity = 256;

void initialize();
void shutdown();

void enqueue_begin_frame(uint64_t frameId, std::function<void()> fn);
void enqueue_encode_pass(uint64_t frameId, uint32_t passIndex, std::function<void()> fn);
void enqueue_end_frame(uint64_t frameId, std::function<void()> fn);
void enqueue_work(std::function<void()> fn);

// Runs fn on the worker and returns once it has run. An empty fn is the
// caller's error and throws std::bad_function_call.
void run(std::function<void()> fn);
// Returns once everything enqueued before it has run.
void synchronize();

bool is_worker_thread();
// Nothing queued or running.
bool is_idle();

// A numbered set of slots: the index is the handle, taken by whoever fills
// the slot and given back by whoever is done with it.
class FrameSlotPool {
 public:
  explicit FrameSlotPool(uint32_t count) : freeSlots_(count, true) {}

  // The lowest free slot.
  std::pair<uint32_t, bool> try_acquire();
  uint32_t acquire();
  // Indices beyond the pool are ignored.
  void release(uint32_t index);
  void reset();
  uint32_t free_count();

 private:
  std::optional<uint32_t> take_lowest();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<bool> freeSlots_;
};

}  // namespace zezedo::gfx::render_worker
