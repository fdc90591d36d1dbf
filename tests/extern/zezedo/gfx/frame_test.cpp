// The frame loop on a real device (Null, or GL on llvmpipe): slots, staging
// mappings with injected cancels, identities across restarts, statistics,
// and many frames with two in flight.
#include "zezedo/lib/gfx/frame/frame.hpp"
#include "zezedo/lib/gfx/present/efb.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <csignal>

#include "child.h"

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/gfx/record/recorder.hpp"
#include "zezedo/lib/gfx/worker/render_worker.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"

namespace gfx = zezedo::gfx;
namespace rw = zezedo::gfx::render_worker;
using gfx::detail::StagingMapState;

// One source, two suites: FramesNull and FramesGL.
#ifndef FRAME_TEST_BACKEND
#define FRAME_TEST_BACKEND ZEZEDO_BACKEND_NULL
// Both macros hang on the check for FRAME_TEST_BACKEND, so a build that sets the backend has to
// set the suite name too.
#define FRAME_SUITE FramesNull
#endif

namespace {

// The log callback may run on another thread than the test, so g_log is read and written only
// under this lock.
std::mutex g_logMutex;
std::vector<std::string> g_log;

// The message is copied by its length and need not end in a zero, while the module is read as a C
// string.
void capture(ZezedoLogLevel, const char* module, const char* message, uint32_t length) {
  std::lock_guard lock(g_logMutex);
  g_log.push_back(std::string(module) + ": " + std::string(message, length));
}

// Counts matching lines, not matches, so text found twice in one line counts once. The lines begin
// with the module name, which can be searched for as well.
int logged(const std::string& text) {
  std::lock_guard lock(g_logMutex);
  int n = 0;
  for (const auto& line : g_log) n += line.find(text) != std::string::npos;
  return n;
}

class FRAME_SUITE : public ::testing::Test {
 public:
 protected:
  void SetUp() override {
    {
      std::lock_guard lock(g_logMutex);
      g_log.clear();
    }
    // Starting from empty parameters drops what an earlier test configured. The configuration has
    // to be complete before the device is created, and the device has to exist before
    // gfx::initialize makes its buffers on it.
    zezedo::g_config = ZezedoInitParams{};
    zezedo::g_config.surface.type = ZEZEDO_SURFACE_HEADLESS;
    zezedo::g_config.logCallback = capture;
    zezedo::g_config.logLevel = ZEZEDO_LOG_INFO;
    zezedo::g_config.msaa = 1;
    ASSERT_TRUE(zezedo::webgpu::initialize(FRAME_TEST_BACKEND, true));
    gfx::efb::initialize({ZEZEDO_SURFACE_HEADLESS, 640, 480, 1, nullptr});
    gfx::initialize();
  }
  void TearDown() override {
    // Teardown runs against the order of setup: the frame loop ends before the device it uses. The
    // two hooks are process-wide and have to be emptied, or the next test would inherit them.
    gfx::shutdown();
    gfx::detail::set_staging_map_outcome({});
    gfx::detail::set_frame_clock({});
    zezedo::webgpu::shutdown();
  }
  // One frame as the entry points run it, pushing some uniform bytes.
  static bool frame(uint32_t uniformBytes = 0) {
    // A frame that did not begin must not be finished or ended, so the caller only learns that it
    // was skipped.
    if (!gfx::begin_frame()) return false;
    if (uniformBytes) {
      gfx::detail::FramePacket& packet = current_packet();
      packet.uniformData.append(nullptr, uniformBytes, 256);
      // The draw is pushed only along with uniform bytes, so frame(0) records a frame without
      // draws.
      gfx::push_draw_command(zezedo::gx::DrawData{});
    }
    gfx::finish();
    gfx::end_frame(gfx::submit_frame);
    return true;
  }
  static gfx::detail::FramePacket& current_packet() {
    gfx::detail::FramePacket* packet = gfx::detail::recording_packet();
    EXPECT_NE(packet, nullptr) << "no frame is recording";
    // A reference has to be returned even when nothing is recording. The expectation above has
    // then failed the test already, and packet 0 only keeps the code going.
    return packet ? *packet : gfx::detail::frame_packet(0);
  }
  // Synchronizing first lets the worker finish the frames' own work, including the requests to map
  // their staging buffers again. Events are processed after that, on the worker, so those mappings
  // are delivered before the tests look at slots and map states.
  static void settle() {
    gfx::synchronize();
    rw::run([] { gfx::detail::process_events(); });
  }
};

TEST_F(FRAME_SUITE, SharedBuffersStagingAndBindGroupsExistAfterStart) {
  const auto& r = gfx::detail::resources();
  struct Case {
    const wgpu::Buffer& buffer;
    uint64_t size;
    wgpu::BufferUsage usage;
  };
  using U = wgpu::BufferUsage;
  const Case cases[] = {
      {r.vertexBuffer, 0xA00000, U::Vertex | U::CopyDst | U::Storage},
      {r.uniformBuffer, 0x3000000, U::Uniform | U::CopyDst},
      {r.indexBuffer, 0x500000, U::Index | U::CopyDst},
      {r.storageBuffer, 0x1400000, U::Storage | U::CopyDst},
  };
  // The usage is compared exactly, so an additional flag fails as well as a missing one.
  for (const Case& c : cases) {
    ASSERT_TRUE(c.buffer);
    EXPECT_EQ(c.buffer.GetSize(), c.size);
    EXPECT_EQ(c.buffer.GetUsage(), c.usage);
    EXPECT_EQ(c.buffer.GetMapState(), wgpu::BufferMapState::Unmapped);
  }
  EXPECT_TRUE(r.staticBindGroup && r.staticBindGroupLayout && r.uniformBindGroup && r.uniformBindGroupLayout);
  EXPECT_NE(r.limits.minUniformBufferOffsetAlignment, 0u);
  EXPECT_EQ(logged("Validation"), 0) << "the layouts and groups are valid on this device";

  // Each range has to start where the one before it ended, and the last has to end at the buffer
  // size. That rules out gaps and overlaps, so one kind of data cannot overwrite another in the
  // shared staging buffer.
  uint64_t end = 0;
  for (const auto& range : gfx::detail::StagingRanges) {
    EXPECT_EQ(range.offset, end);
    end += range.size;
  }
  EXPECT_EQ(end, gfx::detail::StagingBufferSize);
  for (uint64_t i = 0; i < gfx::detail::StagingBufferCount; ++i) {
    EXPECT_EQ(gfx::detail::staging_buffer(i).label, "Staging Buffer " + std::to_string(i));
    EXPECT_EQ(gfx::detail::staging_buffer(i).size, 0x6B00000u);
    EXPECT_EQ(gfx::detail::staging_map_state(i), StagingMapState::MapPending) << "asked for, not yet delivered";
  }
  // Mappings complete only when events are processed. Before this call the buffers are requested
  // but their memory may not be written.
  gfx::detail::process_events();
  for (uint64_t i = 0; i < gfx::detail::StagingBufferCount; ++i)
    EXPECT_EQ(gfx::detail::staging_map_state(i), StagingMapState::Mapped);
  EXPECT_TRUE(gfx::wait_for_staging_buffer(3)) << "already mapped: no second request";
  EXPECT_EQ(gfx::current_frame(), 0u);
}

TEST_F(FRAME_SUITE, IdentitiesAndIndicesAcrossARestart) {
  ASSERT_TRUE(gfx::begin_frame());
  gfx::detail::FramePacket& first = current_packet();
  EXPECT_EQ(first.frameIndex, 0u);
  // Kept as a starting point because identifiers count on through the whole process, so earlier
  // tests in the same run have already moved them.
  const uint64_t firstId = first.frameId;
  EXPECT_EQ(first.stagingIndex, 0u);
  EXPECT_EQ(first.uploadData.capacity, gfx::detail::TextureUploadSize);
  // The packet writes straight into mapped staging memory. The uniform range starts at 0x0A00000,
  // and the view does not own its bytes, so it can neither grow nor free them.
  EXPECT_EQ(first.uniformData.data, gfx::detail::staging_buffer(0).data + 0x0A00000);
  EXPECT_FALSE(first.uniformData.owned);
  gfx::finish();
  gfx::end_frame(gfx::submit_frame);
  ASSERT_TRUE(gfx::begin_frame());
  EXPECT_EQ(current_packet().frameIndex, 1u);
  EXPECT_EQ(current_packet().frameId, firstId + 1);
  gfx::finish();
  gfx::end_frame(gfx::submit_frame);
  EXPECT_EQ(gfx::current_frame(), 2u);

  gfx::shutdown();
  // Outside a run the index reads as the largest 32-bit value, which cannot be mistaken for the
  // first frame, 0.
  EXPECT_EQ(gfx::current_frame(), 0xFFFFFFFFu);
  EXPECT_EQ(gfx::detail::frame_slots().free_count(), 2u);
  EXPECT_EQ(gfx::detail::staging_slots().free_count(), 5u);
  EXPECT_TRUE(rw::is_idle());
  gfx::initialize();
  ASSERT_TRUE(gfx::begin_frame());
  EXPECT_EQ(current_packet().frameIndex, 0u) << "the index starts again";
  // The first run used firstId and firstId + 1, so this is the next one. The frame index, in
  // contrast, belongs to one run.
  EXPECT_EQ(current_packet().frameId, firstId + 2) << "identifiers keep counting";
  EXPECT_EQ(current_packet().stagingIndex, 0u);
  gfx::finish();
  gfx::end_frame(gfx::submit_frame);
}

TEST_F(FRAME_SUITE, MappingsInFlightAtShutdownEndThereAndNotInTheNextRun) {
  // The five first mappings are still pending: nothing has processed events.
  gfx::shutdown();
  // One line for each of the five staging buffers: shutdown has to see the cancelled callbacks
  // through before it returns. The same count after the restart shows that none is delivered into
  // the new run.
  EXPECT_EQ(logged("Buffer mapping CallbackCancelled: Staging Buffer"), 5);
  for (uint64_t i = 0; i < gfx::detail::StagingBufferCount; ++i)
    EXPECT_EQ(gfx::detail::staging_map_state(i), StagingMapState::Unmapped);
  gfx::initialize();
  gfx::detail::process_events();
  EXPECT_EQ(logged("Buffer mapping CallbackCancelled"), 5) << "nothing of the old run arrives late";
  ASSERT_TRUE(gfx::begin_frame());
  // Only the buffer of the recording frame is taken from the pool of five.
  EXPECT_EQ(gfx::detail::staging_slots().free_count(), 4u);
  gfx::finish();
  gfx::end_frame(gfx::submit_frame);
}

TEST_F(FRAME_SUITE, AByteBufferViewNeverGrows) {
  // The overflow aborts the process, so it has to happen in a child.
  const qvtest::ChildResult r = qvtest::runChild([] {
    // Clearing the configuration drops the fixture's log callback. With it in place the message
    // would land in the child's g_log and not in the error output checked below.
    zezedo::g_config = ZezedoInitParams{};
    uint8_t memory[16];
    zezedo::ByteBuffer view;
    view.point_at(memory, sizeof memory);
    view.append(nullptr, 12);
    // 12 bytes are in use, so 8 more would end at 20 in a view of 16. An owned buffer would grow
    // here.
    view.append(nullptr, 8);
  });
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_NE(r.err.find("[fatal] [zezedo::gfx] Byte buffer view overflow: 20 bytes needed, 16 available"),
            std::string::npos)
      << r.err;
}

TEST_F(FRAME_SUITE, ACancelledMappingSkipsTheFrameAndKeepsThePools) {
  std::atomic<int> cancels{1};
  // The first outcome for buffer 0 finds the counter at 1 and is cancelled; later ones find 0 or
  // less and succeed. The index is tested first, so other buffers do not use up the one cancel.
  gfx::detail::set_staging_map_outcome([&](uint64_t index) {
    return index == 0 && cancels.fetch_sub(1) > 0 ? wgpu::MapAsyncStatus::CallbackCancelled
                                                  : wgpu::MapAsyncStatus::Success;
  });
  EXPECT_FALSE(gfx::begin_frame());
  EXPECT_EQ(logged("Buffer mapping CallbackCancelled"), 1);
  // A skipped frame has to give back both slots it took. There are just two frame slots, so two
  // skipped frames that kept theirs would leave begin_frame waiting with nothing to release one.
  EXPECT_EQ(gfx::detail::frame_slots().free_count(), 2u);
  EXPECT_EQ(gfx::detail::staging_slots().free_count(), 5u);
  EXPECT_EQ(gfx::detail::staging_map_state(0), StagingMapState::Unmapped);
  // The next frame takes the same buffer and maps it again.
  ASSERT_TRUE(gfx::begin_frame());
  EXPECT_EQ(current_packet().stagingIndex, 0u);
  gfx::finish();
  gfx::end_frame(gfx::submit_frame);
}

TEST_F(FRAME_SUITE, ACancelledRemapReleasesItsStagingSlot) {
  ASSERT_TRUE(frame());
  settle();
  // Frame one's buffer went round: mapped again, slot free.
  EXPECT_EQ(gfx::detail::staging_map_state(0), StagingMapState::Mapped);
  EXPECT_EQ(gfx::detail::staging_slots().free_count(), 5u);

  std::atomic<int> cancels{1};
  // Installed after the first frame has settled, so the injected failure meets the mapping that
  // follows a submitted frame and not the first one made at startup.
  gfx::detail::set_staging_map_outcome([&](uint64_t index) {
    return index == 0 && cancels.fetch_sub(1) > 0 ? wgpu::MapAsyncStatus::Aborted : wgpu::MapAsyncStatus::Success;
  });
  ASSERT_TRUE(frame());
  settle();
  EXPECT_EQ(logged("Buffer mapping Aborted"), 1);
  EXPECT_EQ(gfx::detail::staging_map_state(0), StagingMapState::Unmapped);
  // The slot is otherwise released when the mapping arrives. If a failed mapping kept it, the pool
  // would shrink by one buffer with each failure.
  EXPECT_EQ(gfx::detail::staging_slots().free_count(), 5u) << "the dropped re-map released the slot";
  // The next frame that takes slot 0 asks for a new mapping and waits for it.
  ASSERT_TRUE(gfx::begin_frame());
  EXPECT_EQ(current_packet().stagingIndex, 0u);
  // The buffer came back unmapped, so begin_frame must have mapped it before handing out its
  // memory.
  EXPECT_EQ(gfx::detail::staging_map_state(0), StagingMapState::Mapped);
  gfx::finish();
  gfx::end_frame(gfx::submit_frame);
}

TEST_F(FRAME_SUITE, BothSlotsBusyHoldBeginUntilOneIsReleased) {
  ASSERT_TRUE(gfx::begin_frame());
  // Hold the worker so neither frame's end-of-frame work can run.
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  // The worker waits here with references to m, cv and open, which are locals of this test. They
  // may go out of scope only once the worker is past this point, and that is certain after the
  // join below, since a slot can be released only by work queued behind the wait.
  rw::enqueue_work([&] {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return open; });
  });
  gfx::finish();
  gfx::end_frame(gfx::submit_frame);
  ASSERT_TRUE(gfx::begin_frame());
  gfx::finish();
  gfx::end_frame(gfx::submit_frame);
  // Two frames have ended but neither has been processed, so the next begin_frame has nothing to
  // take.
  EXPECT_EQ(gfx::detail::frame_slots().free_count(), 0u);

  std::atomic<bool> released{false};
  bool sawRelease = false;
  bool began = false;
  // Needs its own thread because begin_frame blocks, and this thread has to open the gate. The
  // plain bools are written there and read here only after the join.
  std::thread third([&] {
    began = gfx::begin_frame();
    sawRelease = released.load();
  });
  // Set before the gate opens, so a begin_frame that waited for a slot is bound to see it as true.
  released = true;
  {
    std::lock_guard lock(m);
    open = true;
  }
  cv.notify_all();
  third.join();
  EXPECT_TRUE(began);
  EXPECT_TRUE(sawRelease) << "begin_frame returned before a slot was freed";
  // The third frame was begun on the other thread and is finished here, so its slots are returned
  // before teardown.
  gfx::finish();
  gfx::end_frame(gfx::submit_frame);
}

TEST_F(FRAME_SUITE, StatisticsOfTheLastFrame) {
  // The counts live for the whole process: its running counts go on from
  // what earlier tests left.
  const uint32_t skippedBefore = zezedo_get_stats()->skippedDraws;
  // Appends 300 uniform bytes and pushes one draw, which gives 300 + 4096 = 4396 bytes in the
  // statistics.
  ASSERT_TRUE(frame(300));
  settle();
  const ZezedoFrameStats* stats = zezedo_get_stats();
  ASSERT_NE(stats, nullptr);
  // The frame's end leaves the 4096-byte window of the uniform bind group
  // behind the last uniform.
  EXPECT_EQ(stats->uniformBytes, 300u + 4096u);
  EXPECT_EQ(stats->draws, 1u);
  EXPECT_EQ(stats->vertexBytes, 0u);
  ASSERT_TRUE(frame(0));
  settle();
  // A copy made at the call: read again for the new values.
  stats = zezedo_get_stats();
  EXPECT_EQ(stats->uniformBytes, 4096u) << "the last completed frame, not a sum";
  // The first frame's draw names no built pipeline: skipped, and counted for the run.
  EXPECT_EQ(stats->skippedDraws, skippedBefore + 1);
}

// The bytes a frame writes into its staging range reach a GPU buffer.
TEST_F(FRAME_SUITE, StagedBytesReachTheGpu) {
  wgpu::BufferDescriptor td;
  td.size = 4096;
  // The target is filled by one copy and read by another, hence both copy usages.
  td.usage = wgpu::BufferUsage::CopySrc | wgpu::BufferUsage::CopyDst;
  const wgpu::Buffer target = gfx::device().CreateBuffer(&td);
  ASSERT_TRUE(gfx::begin_frame());
  gfx::detail::FramePacket& packet = current_packet();
  std::vector<uint8_t> bytes(512);
  // The pattern 1, 8, 15 and so on goes through all 256 byte values before repeating, so neither
  // cleared memory nor a copy shifted by a few bytes would match.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 1);
  const uint64_t at = packet.uniformData.append(bytes.data(), bytes.size(), 256);
  const uint64_t staging = packet.stagingIndex;
  // Queued before the frame ends, so the copy comes ahead of the frame's own end-of-frame work
  // while the staging buffer still belongs to this frame. The values are captured by copy because
  // the lambda runs later on the worker.
  rw::enqueue_work([=] {
    gfx::detail::copy_staging_to_buffer(staging, gfx::detail::StagingRange::Uniforms, at, bytes.size(),
                                        target);
  });
  gfx::finish();
  gfx::end_frame(gfx::submit_frame);
  settle();

  wgpu::BufferDescriptor rd;
  rd.size = 512;
  // WebGPU allows MapRead together with CopyDst only, so the target cannot be mapped itself and
  // its bytes go through this second buffer.
  rd.usage = wgpu::BufferUsage::MapRead | wgpu::BufferUsage::CopyDst;
  const wgpu::Buffer readback = gfx::device().CreateBuffer(&rd);
  wgpu::CommandEncoder encoder = gfx::device().CreateCommandEncoder();
  // The bytes are read at the same offset they had in the staging range, since the copy above
  // keeps the offset in the target.
  encoder.CopyBufferToBuffer(target, at, readback, 0, 512);
  const wgpu::CommandBuffer commands = encoder.Finish();
  gfx::queue().Submit(1, &commands);
  bool mapped = false;
  // The callback runs inside WaitAny, so the local flag is set, or left false on failure, by the
  // time that call returns.
  const wgpu::Future f = readback.MapAsync(wgpu::MapMode::Read, 0, 512, wgpu::CallbackMode::WaitAnyOnly,
                                           [&](wgpu::MapAsyncStatus s, wgpu::StringView) {
                                             mapped = s == wgpu::MapAsyncStatus::Success;
                                           });
  zezedo::webgpu::g_instance.WaitAny(f, UINT64_MAX);
  ASSERT_TRUE(mapped);
  EXPECT_EQ(std::memcmp(readback.GetConstMappedRange(0, 512), bytes.data(), 512), 0);
}

TEST_F(FRAME_SUITE, FiveHundredFramesTwoInFlight) {
  // Presents come from the present targets, which do not exist yet; each
  // frame's after-submit callback stands in for its XFB present, on a clock
  // that moves a 60th of a second per present.
  std::atomic<int64_t> fakeNs{0};
  gfx::detail::set_frame_clock([&] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(fakeNs.load())); });
  std::atomic<int> begun{0}, finished{0}, maxInFlight{0};
  for (int i = 0; i < 500; ++i) {
    ASSERT_TRUE(gfx::begin_frame());
    const int inFlight = ++begun - finished.load();
    int seen = maxInFlight.load();
    // Keeps the highest value seen. A failed exchange reloads seen, and the loop ends as soon as
    // the stored maximum is high enough.
    while (inFlight > seen && !maxInFlight.compare_exchange_weak(seen, inFlight)) {
    }
    gfx::detail::FramePacket& packet = current_packet();
    packet.uniformData.append(nullptr, 64 * (i % 5 + 1), 256);
    // The callbacks run on after this loop body and refer to the test's locals, so settle has to
    // come before those are read or go out of scope.
    packet.afterSubmit.push_back([&] {
      // The clock moves before after_present, so each present gets its own time and the reported
      // rate is 1 / 0.016666667 s, or 60.
      fakeNs += 16'666'667;
      gfx::after_present();
      ++finished;
    });
    gfx::finish();
    gfx::end_frame(gfx::submit_frame);
  }
  settle();
  EXPECT_EQ(finished.load(), 500);
  EXPECT_LE(maxInFlight.load(), 2);
  EXPECT_EQ(gfx::current_frame(), 500u);
  EXPECT_NEAR(zezedo_get_fps(), 60.0f, 0.1f);
  std::printf("500 frames: at most %d in flight, %.1f fps reported\n", maxInFlight.load(), zezedo_get_fps());
  EXPECT_EQ(gfx::detail::frame_slots().free_count(), 2u);
  EXPECT_EQ(gfx::detail::staging_slots().free_count(), 5u);
}

// A device slower than the frames: each frame's device work takes 50 ms
// (a task on the device thread behind the frame's own), the host starts a
// frame every 60th of a second. Frames wait for a slot instead of piling up
// behind the device.
TEST_F(FRAME_SUITE, ASlowDeviceKeepsAtMostTwoFramesBehind) {
  constexpr int Frames = 24;
  std::atomic<int> ended{0}, ranOnDevice{0};
  int mostBehind = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < Frames; ++i) {
    // Each start is measured from the first one, so a late frame does not push the later ones
    // back.
    std::this_thread::sleep_until(start + i * std::chrono::microseconds(16'667));
    ASSERT_TRUE(gfx::begin_frame());
    // Measured after begin_frame returns, because that is where the host is held back. Without
    // waiting, about 23 frames would have ended by the last start at 383 ms while the device had
    // done 7 of 50 ms each, leaving 16 behind.
    mostBehind = std::max(mostBehind, ended.load() - ranOnDevice.load());
    current_packet().afterSubmit.push_back([&] {
      zezedo::webgpu::g_queue.OnSubmittedWorkDone(wgpu::CallbackMode::AllowSpontaneous,
                                                  [&](wgpu::QueueWorkDoneStatus, wgpu::StringView) {
                                                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                                    // Counted only after the sleep, so a frame is behind
                                                    // until its 50 ms are over.
                                                    ++ranOnDevice;
                                                  });
    });
    gfx::finish();
    gfx::end_frame(gfx::submit_frame);
    ++ended;
  }
  settle();
  EXPECT_EQ(ranOnDevice.load(), Frames) << "synchronising waits for the device";
  EXPECT_LE(mostBehind, 2) << "frames ended whose device work had not run when the next frame began";
  EXPECT_EQ(gfx::frames_on_device(), 0u);
  EXPECT_EQ(gfx::detail::frame_slots().free_count(), 2u);
}

TEST_F(FRAME_SUITE, FpsOverTheLastSecond) {
  // Despite the name, one unit is a tenth of a millisecond: the clock multiplies it by 100
  // microseconds.
  std::atomic<int64_t> nowMs{0};
  gfx::detail::set_frame_clock(
      [&] { return std::chrono::steady_clock::time_point(std::chrono::microseconds(nowMs.load() * 100)); });
  // Times in tenths of a millisecond.
  EXPECT_EQ(gfx::calculate_fps(), 0.0f) << "no presents";
  gfx::after_present();
  // A rate needs two presents, since it counts the intervals between them.
  EXPECT_EQ(gfx::calculate_fps(), 0.0f) << "one present";
  nowMs = 166;
  gfx::after_present();
  nowMs = 333;
  gfx::after_present();
  nowMs = 400;
  // Three presents at 0, 16.6 and 33.3 ms make two intervals over 33.3 ms, about 60 fps. The span
  // ends at the last present and not at the current time of 40 ms, which would give 50.
  EXPECT_NEAR(gfx::calculate_fps(), 2.0f / 0.0333f, 0.01f);
  // A second and a bit later the first two are gone, dropped by reading.
  nowMs = 10'000 + 200;
  // At 1020 ms the window starts at 20 ms. The presents at 0 and 16.6 ms are out, and the one left
  // at 33.3 ms gives no interval.
  EXPECT_EQ(gfx::calculate_fps(), 0.0f);
  // And by a new present.
  nowMs = 10'300;
  gfx::after_present();
  nowMs = 10'400;
  gfx::after_present();
  // At 1040 ms the window starts at 40 ms, so the old present at 33.3 ms has gone too. The two at
  // 1030 and 1040 ms are 10 ms apart, which gives 100 fps.
  EXPECT_NEAR(gfx::calculate_fps(), 1.0f / 0.01f, 0.01f);
}

}  // namespace
