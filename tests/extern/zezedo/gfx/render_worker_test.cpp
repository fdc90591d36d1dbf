// The render worker's queue and thread, on real threads. Nothing here
// measures time: blocking is shown by what the blocked side observes.
#include "zezedo/lib/gfx/worker/render_worker.hpp"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace rw = zezedo::gfx::render_worker;

namespace {

rw::QueueItem item(uint64_t frameId) {
  rw::QueueItem i;
  i.frameId = frameId;
  return i;
}

TEST(BoundedQueue, PopForOnEmptyClosedAndDrainingQueues) {
  rw::BoundedQueue q(4);
  bool closed = true;
  EXPECT_FALSE(q.pop_for(1, closed));
  EXPECT_FALSE(closed) << "an open queue that timed out is not closed";

  ASSERT_TRUE(q.push(item(1)));
  ASSERT_TRUE(q.push(item(2)));
  q.close();
  EXPECT_FALSE(q.push(item(3))) << "a closed queue refuses at once";
  // A closed queue still hands out what it holds, oldest first.
  auto first = q.pop_for(1000, closed);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->frameId, 1u);
  EXPECT_FALSE(closed);
  auto second = q.pop_for(1000, closed);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->frameId, 2u);
  EXPECT_FALSE(closed);
  // Empty and closed: at once (the long time-out is never waited out).
  EXPECT_FALSE(q.pop_for(60'000, closed));
  EXPECT_TRUE(closed);

  q.reset();
  EXPECT_TRUE(q.push(item(4))) << "reset opens the queue again";
  EXPECT_EQ(q.size(), 1u);
}

TEST(BoundedQueue, CloseWakesAWaitingConsumer) {
  rw::BoundedQueue q(4);
  bool closed = false;
  std::thread consumer([&] { EXPECT_FALSE(q.pop_for(60'000, closed)); });
  q.close();
  consumer.join();
  EXPECT_TRUE(closed);
}

TEST(BoundedQueue, PushIntoAFullQueueWaitsForAPop) {
  rw::BoundedQueue q(rw::QueueCapacity);
  std::atomic<int> pops{0};
  std::atomic<int> popsSeenAfterLastPush{-1};
  std::thread producer([&] {
    for (uint64_t i = 0; i < rw::QueueCapacity; ++i) ASSERT_TRUE(q.push(item(i)));
    ASSERT_TRUE(q.push(item(rw::QueueCapacity)));
    popsSeenAfterLastPush = pops.load();
  });
  while (q.size() < rw::QueueCapacity) std::this_thread::yield();
  // The count rises before the pop, so the 257th push can only have
  // returned after it saw the rise.
  pops = 1;
  bool closed = false;
  auto oldest = q.pop_for(1000, closed);
  producer.join();
  ASSERT_TRUE(oldest);
  EXPECT_EQ(oldest->frameId, 0u);
  EXPECT_EQ(popsSeenAfterLastPush.load(), 1);
  EXPECT_EQ(q.size(), rw::QueueCapacity);
  // Order is kept across the wait.
  for (uint64_t i = 1; i <= rw::QueueCapacity; ++i) EXPECT_EQ(q.pop_for(0, closed)->frameId, i);
}

TEST(BoundedQueue, CloseReleasesABlockedProducer) {
  rw::BoundedQueue q(1);
  ASSERT_TRUE(q.push(item(1)));
  std::atomic<bool> refused{false};
  std::thread producer([&] { refused = !q.push(item(2)); });
  // Whether or not the producer has reached its wait yet, close is sticky
  // and its push ends refused.
  q.close();
  producer.join();
  EXPECT_TRUE(refused);
}

class RenderWorker : public ::testing::Test {
 protected:
  void TearDown() override { rw::shutdown(); }
};

TEST_F(RenderWorker, BeforeInitializeEverythingRunsInPlace) {
  const auto caller = std::this_thread::get_id();
  std::thread::id ranOn;
  rw::run([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, caller);
  bool queued = false;
  rw::enqueue_work([&] { queued = true; });
  EXPECT_TRUE(queued);
  rw::synchronize();
  EXPECT_TRUE(rw::is_idle());
  EXPECT_FALSE(rw::is_worker_thread());
}

TEST_F(RenderWorker, ItemsRunInQueueOrderOnTheWorker) {
  rw::initialize();
  std::mutex m;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  auto note = [&](int n) {
    return [&, n] {
      std::lock_guard lock(m);
      order.push_back(n);
      threads.push_back(std::this_thread::get_id());
    };
  };
  // More than the queue holds, so producers block and resume along the way.
  for (int frame = 0; frame < 200; ++frame) {
    rw::enqueue_begin_frame(frame, note(frame * 4));
    rw::enqueue_encode_pass(frame, 0, note(frame * 4 + 1));
    rw::enqueue_encode_pass(frame, 1, note(frame * 4 + 2));
    rw::enqueue_end_frame(frame, note(frame * 4 + 3));
  }
  rw::synchronize();
  // The count falls just after the synchronising item has signalled.
  while (!rw::is_idle()) std::this_thread::yield();
  std::lock_guard lock(m);
  ASSERT_EQ(order.size(), 800u);
  for (int i = 0; i < 800; ++i) ASSERT_EQ(order[i], i);
  for (auto id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(RenderWorker, RunAndSynchronizeOnTheWorkerDoNotWaitForThemselves) {
  rw::initialize();
  std::atomic<int> steps{0};
  rw::run([&] {
    EXPECT_TRUE(rw::is_worker_thread());
    rw::synchronize();                 // returns at once
    rw::run([&] { steps += 1; });      // runs in place
    rw::enqueue_work([&] { steps += 10; });  // runs in place too
    EXPECT_EQ(steps.load(), 11);
  });
  EXPECT_EQ(steps.load(), 11);
  // An empty callable is the caller's error, reported where it is called.
  bool threw = false;
  rw::run([&] {
    try {
      rw::run(std::function<void()>());
    } catch (const std::bad_function_call&) {
      threw = true;
    }
  });
  EXPECT_TRUE(threw);
}

TEST_F(RenderWorker, SynchronizeWaitsForWorkFromOtherThreads) {
  rw::initialize();
  std::atomic<int> done{0};
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t)
    producers.emplace_back([&] {
      for (int i = 0; i < 100; ++i) rw::enqueue_work([&] { done += 1; });
      rw::synchronize();
      EXPECT_GE(done.load(), 100);
    });
  for (auto& p : producers) p.join();
  rw::synchronize();
  EXPECT_EQ(done.load(), 400);
}

TEST_F(RenderWorker, ShutdownRunsWhatWasQueuedAndLeavesTheWorkerStopped) {
  rw::initialize();
  rw::initialize();  // a second start changes nothing
  std::atomic<int> ran{0};
  for (int i = 0; i < 50; ++i) rw::enqueue_work([&] { ran += 1; });
  rw::shutdown();
  EXPECT_EQ(ran.load(), 50);
  EXPECT_TRUE(rw::is_idle());
  // Stopped: work runs on the caller again.
  std::thread::id ranOn;
  rw::run([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  // And it starts again.
  rw::initialize();
  rw::run([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST_F(RenderWorker, AWaiterRacingShutdownNeverHangs) {
  for (int round = 0; round < 20; ++round) {
    rw::initialize();
    std::atomic<int> ran{0};
    std::thread waiter([&] {
      for (int i = 0; i < 20; ++i) rw::run([&] { ran += 1; });
    });
    rw::shutdown();
    waiter.join();
    EXPECT_EQ(ran.load(), 20);
  }
}

TEST(FrameSlotPool, LowestFreeSlotFirst) {
  rw::FrameSlotPool pool(3);
  EXPECT_EQ(pool.try_acquire(), std::make_pair(0u, true));
  EXPECT_EQ(pool.try_acquire(), std::make_pair(1u, true));
  EXPECT_EQ(pool.try_acquire(), std::make_pair(2u, true));
  EXPECT_EQ(pool.try_acquire(), std::make_pair(0u, false));
  pool.release(2);
  pool.release(0);
  EXPECT_EQ(pool.free_count(), 2u);
  EXPECT_EQ(pool.try_acquire(), std::make_pair(0u, true));
  pool.release(3);
  pool.release(1000);
  EXPECT_EQ(pool.free_count(), 1u) << "indices beyond the pool are ignored";
  pool.reset();
  EXPECT_EQ(pool.free_count(), 3u);
}

TEST(FrameSlotPool, AcquireWaitsForARelease) {
  rw::FrameSlotPool pool(1);
  ASSERT_EQ(pool.acquire(), 0u);
  std::atomic<bool> released{false};
  std::atomic<bool> sawRelease{false};
  std::thread taker([&] {
    pool.acquire();
    sawRelease = released.load();
  });
  released = true;
  pool.release(0);
  taker.join();
  EXPECT_TRUE(sawRelease);
}

}  // namespace
