#include "zezedo/lib/gfx/worker/render_worker.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/host/thread.hpp"

namespace zezedo::gfx::render_worker {
namespace {

constexpr Module Log{"zezedo::gfx"};

BoundedQueue g_queue(QueueCapacity);
zezedo::thread::Thread g_thread;
// The worker's identity while its loop runs; a default id otherwise.
std::atomic<std::thread::id> g_workerThreadId{};
std::atomic<bool> g_running{false};
std::atomic<uint64_t> g_pendingItems{0};

void signal(const std::shared_ptr<SyncState>& sync) {
  if (!sync) return;
  {
    std::lock_guard lock(sync->mutex);
    sync->done = true;
  }
  sync->cv.notify_all();
}

void run_item(QueueItem& item) {
  if (item.fn) item.fn();
  signal(item.sync);
}

void wait(const std::shared_ptr<SyncState>& sync) {
  std::unique_lock lock(sync->mutex);
  sync->cv.wait(lock, [&] { return sync->done; });
}

void enqueue(QueueItem item) {
  if (!is_worker_thread() && g_running.load(std::memory_order_acquire)) {
    g_pendingItems.fetch_add(1, std::memory_order_acq_rel);
    if (g_queue.push(std::move(item))) return;
    g_pendingItems.fetch_sub(1, std::memory_order_acq_rel);
    // The worker is stopping. Someone waits on a synced item: it runs here,
    // as it would once the worker has stopped; anything else is dropped.
    if (!item.sync) return;
  }
  run_item(item);
}

QueueItem make_item(ItemKind kind, uint64_t frameId, uint32_t passIndex, std::function<void()> fn) {
  QueueItem item;
  item.kind = kind;
  item.frameId = frameId;
  item.passIndex = passIndex;
  item.fn = std::move(fn);
  return item;
}

void worker_main(std::stop_token stop) {
  g_workerThreadId = std::this_thread::get_id();
  for (;;) {
    bool closed = false;
    std::optional<QueueItem> item = g_queue.pop_for(1, closed);
    if (item) {
      run_item(*item);
      g_pendingItems.fetch_sub(1, std::memory_order_acq_rel);
      if (item->kind == ItemKind::Shutdown) break;
      continue;
    }
    if (closed || stop.stop_requested()) break;
  }
  g_workerThreadId = std::thread::id();
}

}  // namespace

// BoundedQueue -----------------------------------------------------------------

bool BoundedQueue::push(QueueItem&& item) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (closed_) return false;
    if (items_.size() < capacity_) {
      items_.push_back(std::move(item));
      lock.unlock();
      notEmpty_.notify_one();
      return true;
    }
    notFull_.wait(lock);
  }
}

std::optional<QueueItem> BoundedQueue::take_front(std::unique_lock<std::mutex>& lock) {
  if (items_.empty()) return std::nullopt;
  QueueItem item = std::move(items_.front());
  items_.pop_front();
  lock.unlock();
  notFull_.notify_one();
  return item;
}

std::optional<QueueItem> BoundedQueue::pop_for(uint32_t timeoutMs, bool& closedOut) {
  std::unique_lock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (closed_) {
      closedOut = items_.empty();
      return take_front(lock);
    }
    if (!items_.empty()) {
      closedOut = false;
      return take_front(lock);
    }
    if (notEmpty_.wait_until(lock, deadline) == std::cv_status::timeout) {
      closedOut = closed_ && items_.empty();
      return take_front(lock);
    }
  }
}

void BoundedQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  notEmpty_.notify_all();
  notFull_.notify_all();
}

void BoundedQueue::reset() {
  std::deque<QueueItem> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(items_);
    closed_ = false;
  }
  notFull_.notify_all();
  // Items' callables are destroyed outside the lock: they may hold anything.
}

uint64_t BoundedQueue::size() {
  std::lock_guard lock(mutex_);
  return items_.size();
}

// The worker ---------------------------------------------------------------------

void initialize() {
  if (g_running.load(std::memory_order_acquire)) return;
  // The queue opens before the worker counts as running: an item enqueued
  // once it does must not be dropped by the reset.
  g_queue.reset();
  g_pendingItems = 0;
  g_running.store(true, std::memory_order_release);
  // A thread object left over from an earlier run is asked to stop and
  // joined by the assignment.
  g_thread = zezedo::thread::Thread({"Zezedo render worker", zezedo::thread::Normal, 1}, worker_main);
}

void shutdown() {
  if (!g_running.load(std::memory_order_acquire)) return;
  enqueue(make_item(ItemKind::Shutdown, 0, 0, {}));
  g_thread.join();
  g_running.store(false, std::memory_order_release);
  g_queue.close();
  // Items that arrived behind the Shutdown item are dropped; one somebody
  // waits on runs here instead, so no caller of run or synchronize hangs.
  // The queue stays closed until the next start: a caller that saw the
  // worker running a moment ago is refused and runs its item in place,
  // where an open queue would keep it for ever.
  uint64_t dropped = 0;
  for (;;) {
    bool closed = false;
    std::optional<QueueItem> item = g_queue.pop_for(0, closed);
    if (!item) break;
    g_pendingItems.fetch_sub(1, std::memory_order_acq_rel);
    if (item->sync)
      run_item(*item);
    else
      ++dropped;
  }
  if (dropped) Log.warn("Render worker stopped with {} queued items left unrun", dropped);
}

void enqueue_begin_frame(uint64_t frameId, std::function<void()> fn) {
  enqueue(make_item(ItemKind::BeginFrame, frameId, 0, std::move(fn)));
}

void enqueue_encode_pass(uint64_t frameId, uint32_t passIndex, std::function<void()> fn) {
  enqueue(make_item(ItemKind::EncodePass, frameId, passIndex, std::move(fn)));
}

void enqueue_end_frame(uint64_t frameId, std::function<void()> fn) {
  enqueue(make_item(ItemKind::EndFrame, frameId, 0, std::move(fn)));
}

void enqueue_work(std::function<void()> fn) { enqueue(make_item(ItemKind::Work, 0, 0, std::move(fn))); }

void run(std::function<void()> fn) {
  if (is_worker_thread()) {
    fn();
    return;
  }
  QueueItem item = make_item(ItemKind::Work, 0, 0, std::move(fn));
  auto sync = std::make_shared<SyncState>();
  item.sync = sync;
  enqueue(std::move(item));
  wait(sync);
}

void synchronize() {
  if (is_worker_thread()) return;
  QueueItem item = make_item(ItemKind::Work, 0, 0, {});
  auto sync = std::make_shared<SyncState>();
  item.sync = sync;
  enqueue(std::move(item));
  wait(sync);
}

bool is_worker_thread() {
  const std::thread::id worker = g_workerThreadId.load();
  return worker != std::thread::id() && worker == std::this_thread::get_id();
}

bool is_idle() { return g_pendingItems.load(std::memory_order_acquire) == 0; }

// FrameSlotPool --------------------------------------------------------------------

std::optional<uint32_t> FrameSlotPool::take_lowest() {
  for (uint32_t i = 0; i < freeSlots_.size(); ++i) {
    if (freeSlots_[i]) {
      freeSlots_[i] = false;
      return i;
    }
  }
  return std::nullopt;
}

std::pair<uint32_t, bool> FrameSlotPool::try_acquire() {
  std::lock_guard lock(mutex_);
  if (std::optional<uint32_t> slot = take_lowest()) return {*slot, true};
  return {0, false};
}

uint32_t FrameSlotPool::acquire() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (std::optional<uint32_t> slot = take_lowest()) return *slot;
    cv_.wait(lock);
  }
}

void FrameSlotPool::release(uint32_t index) {
  {
    std::lock_guard lock(mutex_);
    if (index >= freeSlots_.size()) return;
    freeSlots_[index] = true;
  }
  cv_.notify_one();
}

void FrameSlotPool::reset() {
  {
    std::lock_guard lock(mutex_);
    freeSlots_.assign(freeSlots_.size(), true);
  }
  cv_.notify_all();
}

uint32_t FrameSlotPool::free_count() {
  std::lock_guard lock(mutex_);
  uint32_t n = 0;
  for (bool f : freeSlots_) n += f;
  return n;
}

}  // namespace zezedo::gfx::render_worker
