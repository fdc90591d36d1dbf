// The registry, priorities and workers of the pipeline cache, with fake
// builders and opaque configurations.
#include "zezedo/lib/gfx/pipeline_cache/pipeline_cache.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "pipeline_fakes.h"
#include "zezedo/lib/gfx/pipeline_cache/pipeline_cache_internal.hpp"

namespace {

using namespace zezedo::gfx;
using cache_test::Gives;
using cache_test::gx_config;
using cache_test::layout;

// Runs the cache on fake builders. The backend passed to start decides the mode: WebGPU has no
// workers and builds on the calling thread, while OpenGL builds on workers. A test steers a build
// through its configuration, which tells the fake what to produce and whether to wait at a gate.
class PipelineCache : public cache_test::CacheFolder {
 protected:
  void start(wgpu::BackendType backend, bool normalBuffer = false) {
    zezedo::webgpu::g_backendType = backend;
    cache_test::set_scene(1, normalBuffer);
    stand_in::set_current_frame(0);
    // The builders must be in place before the cache starts, since its workers may begin to build
    // from then on. The frame is begun last, so that the test starts with an unused inline limit.
    fakes.install();
    initialize_pipeline_cache();
    begin_pipeline_frame();
  }
  void TearDown() override {
    // Runs after every test, including the one that has already stopped the workers itself.
    shutdown_pipeline_cache();
    CacheFolder::TearDown();
  }
  uint64_t request(uint32_t id, PipelinePriority priority, Gives gives = Gives::One, bool gated = false) {
    return resolve_pipeline(ShaderType::GX, gx_config(id, gives, gated), scene_render_target_layout(), priority);
  }
  // Computes the key that request would return, without requesting anything. gives and gated must
  // match those of the request.
  uint64_t key(uint32_t id, Gives gives = Gives::One, bool gated = false) {
    auto c = gx_config(id, gives, gated);
    return pipeline_key(config_hash(ShaderType::GX, &c, sizeof c), scene_render_target_layout());
  }
  // Puts the frame over its inline limit with five single builds.
  void use_up_frame(uint32_t firstId = 100) {
    for (uint32_t i = 0; i < 5; i++) request(firstId + i, PipelinePriority::Normal);
  }
  PipelineCounters& counters = pipeline_counters();
  cache_test::FakeBuilders fakes;
};

TEST(PipelineWorkers, CountFollowsBackendAndThreads) {
  // Half the threads, but at least one and at most eight: 8 threads give 4 workers, 3 give 1, and
  // 64 still give 8. WebGPU gets none whatever the thread count.
  struct Case {
    wgpu::BackendType backend;
    unsigned threads, workers;
  } cases[] = {
      {wgpu::BackendType::WebGPU, 16, 0}, {wgpu::BackendType::OpenGL, 0, 1},  {wgpu::BackendType::OpenGL, 1, 1},
      {wgpu::BackendType::OpenGL, 2, 1},  {wgpu::BackendType::OpenGL, 3, 1},  {wgpu::BackendType::Null, 8, 4},
      {wgpu::BackendType::OpenGL, 16, 8}, {wgpu::BackendType::OpenGL, 64, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pipeline_worker_count(c.backend, c.threads), c.workers) << c.threads;
  }
}

TEST(PipelineKeys, LayoutHashIgnoresSizesAndUnusedEntries) {
  RenderTargetLayout a = layout(1, 1, 640), b = layout(1, 1, 1280);
  EXPECT_EQ(a.hash, b.hash);
  b.colors[3].format = 99;  // beyond colorCount
  // The hash is stored in the layout and not computed on reading, so it has to be refreshed after
  // each change for the comparison to mean anything.
  detail::finalize_render_target_layout(b);
  EXPECT_EQ(a.hash, b.hash);
  b.colors[0].kind = AttachmentKind::Normal;
  detail::finalize_render_target_layout(b);
  EXPECT_NE(a.hash, b.hash);
  // One configuration under two layouts: two pipeline keys from one configuration hash.
  auto c = gx_config(1);
  uint64_t h = config_hash(ShaderType::GX, &c, sizeof c);
  EXPECT_NE(pipeline_key(h, a), pipeline_key(h, b));
  // The shader type is part of the hash: the same bytes under another type give another value.
  EXPECT_NE(h, config_hash(ShaderType::Clear, &c, sizeof c));
}

TEST_F(PipelineCache, WithoutWorkersBuildsInlineUntilTheFrameLimit) {
  start(wgpu::BackendType::WebGPU);
  request(1, PipelinePriority::Normal, Gives::Pair);      // counts 2
  request(2, PipelinePriority::Background, Gives::Fail);  // counts 1
  request(3, PipelinePriority::Normal);                   // 4: still inline
  request(4, PipelinePriority::Normal);                   // 5
  // A request is built inline while the frame's count is at most 4. Request 4 still started at 4
  // and raised it to 5, so this one has to wait.
  uint64_t k5 = request(5, PipelinePriority::Normal);     // over the limit: queued
  uint64_t k6 = request(6, PipelinePriority::Background);
  EXPECT_EQ(fakes.built_ids(), (std::vector<uint32_t>{1, 2, 3, 4}));
  // This counter counts pipelines, not requests: two from the pair, none from the failure, and one
  // each from 3 and 4. The frame limit does charge 1 for the failure.
  EXPECT_EQ(counters.createdPipelines, 4u);
  EXPECT_EQ(counters.queuedPipelines, 2u);
  auto q = detail::queued_pipeline_keys();
  EXPECT_EQ(q.main, (std::vector<uint64_t>{k5}));
  EXPECT_EQ(q.background, (std::vector<uint64_t>{k6}));

  request(7, PipelinePriority::Blocking);  // Blocking ignores the limit
  EXPECT_EQ(fakes.built_ids().back(), 7u);
  EXPECT_EQ(counters.queuedPipelines, 2u);

  end_pipeline_frame();  // already over the limit: builds nothing
  EXPECT_EQ(counters.queuedPipelines, 2u);
  begin_pipeline_frame();
  end_pipeline_frame();  // a new frame drains main, then background
  EXPECT_EQ(fakes.built_ids(), (std::vector<uint32_t>{1, 2, 3, 4, 7, 5, 6}));
  EXPECT_EQ(counters.queuedPipelines, 0u);
  EXPECT_TRUE(pipeline_ready(k5));
  EXPECT_TRUE(pipeline_ready(k6));
}

TEST_F(PipelineCache, TheDrainStopsOnceTheFrameIsOverItsLimit) {
  start(wgpu::BackendType::WebGPU);
  use_up_frame();
  // The frame is already over its limit, so all four pairs are queued.
  for (uint32_t id = 1; id <= 4; id++) request(id, PipelinePriority::Normal, Gives::Pair);
  begin_pipeline_frame();
  end_pipeline_frame();  // pairs count 2: 2, 4, then 6 stops it
  EXPECT_EQ(counters.queuedPipelines, 1u);
  // Five single builds plus three pairs of two; the fourth pair stays queued for the next frame.
  EXPECT_EQ(counters.createdPipelines, 5u + 6u);
}

TEST_F(PipelineCache, FailedBuildIsRememberedAndNeverReady) {
  start(wgpu::BackendType::WebGPU);
  uint64_t k = request(1, PipelinePriority::Normal, Gives::Fail);
  EXPECT_FALSE(pipeline_ready(k));
  // Starts with a handle in place, so that a failed lookup that wrote to its output would be
  // noticed.
  CompiledPipeline out{fakes.handle, {}};
  EXPECT_FALSE(get_pipeline(k, out));
  EXPECT_EQ(out.pipeline, fakes.handle);  // left as it was
  EXPECT_FALSE(get_pipeline(12345, out));
  EXPECT_EQ(out.pipeline, fakes.handle);
  request(1, PipelinePriority::Blocking, Gives::Fail);
  // Even a Blocking request finds the remembered failure and returns without another attempt.
  EXPECT_EQ(fakes.built_ids().size(), 1u);  // not compiled again
  uint64_t good = request(2, PipelinePriority::Normal, Gives::Pair);
  CompiledPipeline pair;
  ASSERT_TRUE(get_pipeline(good, pair));
  EXPECT_TRUE(pair.pipeline && pair.prepassPipeline);
}

TEST_F(PipelineCache, WithoutWorkersBlockingTakesItsEntryOutOfEitherQueue) {
  start(wgpu::BackendType::WebGPU);
  use_up_frame();
  uint64_t inMain = request(1, PipelinePriority::Normal);
  uint64_t inBackground = request(2, PipelinePriority::Background);
  request(3, PipelinePriority::Normal);
  ASSERT_EQ(counters.queuedPipelines, 3u);

  // The caller builds the pipeline itself, and the queued entry has to go with it: the count falls
  // from 3 to 2 and a later drain does not meet it again.
  EXPECT_EQ(request(2, PipelinePriority::Blocking), inBackground);
  EXPECT_TRUE(pipeline_ready(inBackground));
  EXPECT_EQ(counters.queuedPipelines, 2u);
  EXPECT_EQ(request(1, PipelinePriority::Blocking), inMain);
  EXPECT_TRUE(pipeline_ready(inMain));
  EXPECT_EQ(counters.queuedPipelines, 1u);
  auto q = detail::queued_pipeline_keys();
  EXPECT_EQ(q.main, (std::vector<uint64_t>{key(3)}));
  EXPECT_TRUE(q.background.empty());
}

TEST_F(PipelineCache, PendingRequestsMoveBetweenQueuesByPriority) {
  start(wgpu::BackendType::WebGPU);
  // The following requests are not built at once because of this, so their places in the queues
  // can be seen.
  use_up_frame();
  uint64_t a = request(1, PipelinePriority::Normal);
  uint64_t b = request(2, PipelinePriority::Background);
  uint64_t c = request(3, PipelinePriority::Background);

  request(3, PipelinePriority::Background);  // pending: nothing changes
  auto q = detail::queued_pipeline_keys();
  EXPECT_EQ(q.main, (std::vector<uint64_t>{a}));
  EXPECT_EQ(q.background, (std::vector<uint64_t>{b, c}));

  request(3, PipelinePriority::Normal);  // to the back of the main queue
  request(1, PipelinePriority::Normal);  // already there: keeps its place
  q = detail::queued_pipeline_keys();
  EXPECT_EQ(q.main, (std::vector<uint64_t>{a, c}));
  EXPECT_EQ(q.background, (std::vector<uint64_t>{b}));
  EXPECT_EQ(counters.queuedPipelines, 3u);
  // Only the five builds that filled the frame have run; moving an entry between queues builds
  // nothing.
  EXPECT_EQ(fakes.built_ids().size(), 5u);
}

TEST_F(PipelineCache, WithWorkersBlockingMovesABackgroundEntryToTheFrontAndWaits) {
  start(wgpu::BackendType::OpenGL);
  // The count depends on the machine, so the test asks the same function as the cache and occupies
  // exactly that many workers.
  const int workers = int(pipeline_worker_count(wgpu::BackendType::OpenGL, std::thread::hardware_concurrency()));
  ASSERT_GT(workers, 0);
  for (int i = 0; i < workers; i++) request(1000 + i, PipelinePriority::Normal, Gives::One, true);
  fakes.wait_started(workers);  // every worker holds a build

  uint64_t a = request(1, PipelinePriority::Normal, Gives::One, true);
  uint64_t b = request(2, PipelinePriority::Normal, Gives::One, true);
  uint64_t c = request(3, PipelinePriority::Background, Gives::One, true);
  uint64_t got = 0;
  // A Blocking request waits for the workers, which are all held at the gate, so it needs a thread
  // of its own. got is read only after the join.
  std::thread blocking([&] { got = request(3, PipelinePriority::Blocking, Gives::One, true); });
  while (detail::queued_pipeline_keys().main.size() != 3) std::this_thread::yield();
  EXPECT_EQ(detail::queued_pipeline_keys().main, (std::vector<uint64_t>{c, a, b}));
  request(2, PipelinePriority::Normal, Gives::One, true);  // already in the main queue: stays
  EXPECT_EQ(detail::queued_pipeline_keys().main, (std::vector<uint64_t>{c, a, b}));

  fakes.open_gate();
  blocking.join();
  EXPECT_EQ(got, c);
  EXPECT_TRUE(pipeline_ready(c));
  // The gate is open, but b may still be waiting or under construction; the Blocking request makes
  // sure it is finished before the check.
  request(2, PipelinePriority::Blocking, Gives::One, true);
  EXPECT_TRUE(pipeline_ready(b));
}

// Each worker is named for what it does, as the system shows it.
TEST_F(PipelineCache, WorkersAreNamed) {
  start(wgpu::BackendType::OpenGL);
  const int workers = int(pipeline_worker_count(wgpu::BackendType::OpenGL, std::thread::hardware_concurrency()));
  std::multiset<std::string> names;
  // A thread names itself as it starts: wait until every worker has.
  for (int tries = 0; tries < 2000; ++tries) {
    names.clear();
    // Linux lists one folder per thread of this process here, with the thread's name in comm.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream in(task.path() / "comm");
      std::string name;
      std::getline(in, name);
      names.insert(name);
    }
    int named = 0;
    for (int i = 0; i < workers; ++i) named += int(names.count("Pipelines " + std::to_string(i)));
    if (named == workers) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Exactly one each, so two workers under the same name would fail as well.
  for (int i = 0; i < workers; ++i) EXPECT_EQ(names.count("Pipelines " + std::to_string(i)), 1u) << i;
}

TEST_F(PipelineCache, ShutdownReleasesABlockingCaller) {
  start(wgpu::BackendType::OpenGL);
  const int workers = int(pipeline_worker_count(wgpu::BackendType::OpenGL, std::thread::hardware_concurrency()));
  for (int i = 0; i < workers; i++) request(1000 + i, PipelinePriority::Normal, Gives::One, true);
  fakes.wait_started(workers);
  // This build is not gated itself, but no worker is free to take it.
  std::thread blocking([&] { request(1, PipelinePriority::Blocking); });
  while (detail::queued_pipeline_keys().main.empty()) std::this_thread::yield();
  // Stopping waits for the workers, and they are held until this thread opens the gate further
  // down. Called directly, it would never return.
  std::thread stop([] { detail::stop_pipeline_workers(); });
  blocking.join();  // returns without its pipeline once the workers must end
  EXPECT_FALSE(pipeline_ready(key(1)));
  // Lets the builds already begun come to an end, so that the workers can leave and the stop can
  // complete.
  fakes.open_gate();
  stop.join();
  EXPECT_FALSE(pipeline_ready(key(1)));  // queued builds are not made
}

TEST_F(PipelineCache, ANewSceneLayoutRequestsEveryKnownConfigurationAgain) {
  start(wgpu::BackendType::WebGPU, true);  // two colour attachments
  stand_in::set_current_frame(7);
  find_pipeline(gx_config(1), scene_render_target_layout(), false);
  // The first frames run against the order of the requests, so the rebuild below shows which of
  // the two it follows.
  stand_in::set_current_frame(3);
  find_pipeline(gx_config(2), scene_render_target_layout(), false);
  begin_pipeline_frame();  // same layout: nothing requested
  EXPECT_EQ(fakes.built_ids(), (std::vector<uint32_t>{1, 2}));

  RenderTargetLayout scene = cache_test::set_scene(4, true);
  // Rebuilds the variant by hand, to compare its hash with the layouts the builders received.
  RenderTargetLayout variant = scene;
  variant.colorCount = 1;
  variant.sampleCount = 1;
  detail::finalize_render_target_layout(variant);
  begin_pipeline_frame();
  // First-frame order, each for the scene and its one-colour single-sample variant.
  EXPECT_EQ(fakes.built_ids(), (std::vector<uint32_t>{1, 2, 2, 2, 1, 1}));
  // The first two entries belong to the builds under the old layout.
  EXPECT_EQ(std::vector<uint64_t>(fakes.layouts.begin() + 2, fakes.layouts.end()),
            (std::vector<uint64_t>{scene.hash, variant.hash, scene.hash, variant.hash}));

  // One colour and one sample already, so scene and variant coincide. Two configurations add two
  // builds to the six before.
  cache_test::set_scene(1, false, wgpu::TextureFormat::Depth24Plus);
  begin_pipeline_frame();  // its variant is itself: once each
  EXPECT_EQ(fakes.built_ids().size(), 8u);
}

TEST_F(PipelineCache, TheBlobCachePruneRunsOnceWhenTheQueueEmpties) {
  start(wgpu::BackendType::WebGPU);
  // Set by hand here; the cache sets it itself when it has loaded rows from its database.
  detail::g_gpuCachePrunePending = true;
  use_up_frame();
  request(1, PipelinePriority::Normal);
  request(2, PipelinePriority::Background);
  begin_pipeline_frame();
  end_pipeline_frame();
  const std::string skipped = "Skipping Dawn cache prune because no cache keys were used";
  EXPECT_EQ(cache_test::count_log(skipped), 1) << cache_test::log_text();
  // New ids, because those from 100 on are already built and would not use up the frame.
  use_up_frame(200);
  request(3, PipelinePriority::Normal);
  begin_pipeline_frame();
  end_pipeline_frame();
  EXPECT_EQ(counters.queuedPipelines, 0u);
  // The queue has emptied a second time without another prune, so the first one must have cleared
  // the flag.
  EXPECT_EQ(cache_test::count_log(skipped), 1);
}

}  // namespace
