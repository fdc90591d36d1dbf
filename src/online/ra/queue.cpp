// The request queues: one worker thread each, fetching one job at a time,
// and the list of replies that brings each answer back to the main thread.
#include <utility>
#include <vector>

#include "online/http/http.h"
#include "online/ra/ra_internal.h"
#include "runtime/base/log.h"

namespace rt::ra {

Queue s_api{"requests"};
Queue s_images{"images"};

namespace {

constexpr size_t kJobLimit = 256;

std::mutex s_repliesMutex;
std::vector<std::function<void()>> s_replies;

void runQueue(Queue* q) {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(q->mutex);
      q->wake.wait(lock, [q] { return !q->jobs.empty() || q->stopping; });
      if (q->stopping) break;
      job = std::move(q->jobs.front());
      q->jobs.pop_front();
    }
    http::Request request;
    request.url = job.url;
    request.body = job.body;
    request.contentType = job.contentType;
    request.userAgent = s_userAgent;
    request.timeout = 30;
    // A transfer in flight when the program quits is abandoned.
    request.progress = [q](u64, u64) {
      std::lock_guard<std::mutex> lock(q->mutex);
      return !q->stopping;
    };
    http::Response response = http::fetch(request);
    if (job.done) job.done(response.ok, response.status, std::move(response.body));
  }
  // What still waits ends as failed transfers, so no caller waits for good.
  std::deque<Job> left;
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    left.swap(q->jobs);
  }
  for (Job& job : left)
    if (job.done) job.done(false, 0, {});
}

}  // namespace

void enqueue(Queue& q, Job job) {
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (!q.stopping && q.jobs.size() < kJobLimit) {
      if (!q.worker.joinable()) q.worker = std::thread(runQueue, &q);
      q.jobs.push_back(std::move(job));
      q.wake.notify_one();
      return;
    }
    logf("ra", "the %s queue is %s: a request is dropped", q.name, q.stopping ? "closed" : "full (256 waiting)");
  }
  if (job.done) job.done(false, 0, {});
}

void stopQueue(Queue& q) {
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.stopping = true;
    q.wake.notify_all();
  }
  if (q.worker.joinable()) q.worker.join();
}

void postReply(std::function<void()> reply) {
  std::lock_guard<std::mutex> lock(s_repliesMutex);
  s_replies.push_back(std::move(reply));
}

void runReplies() {
  std::vector<std::function<void()>> taken;
  {
    std::lock_guard<std::mutex> lock(s_repliesMutex);
    taken.swap(s_replies);
  }
  for (auto& reply : taken) reply();
}

}  // namespace rt::ra
