// The Null back end: the scenes run without a GPU, buffers keep what was
// written, and futures behave as on the GL back end.
#include "scenes.h"

using namespace wgpu_test;

// Only byte counts and the error list are checked here, not pixels. A readback takes PITCH bytes a
// row whatever the texture's width, so a full 32-row target gives 256 * 32 = 8192 bytes.
TEST(NullBackend, ScenesRunWithoutErrors) {
  Gpu g;
  ASSERT_TRUE(g.device);
  Scenes s{g};
  EXPECT_EQ(s.clear().size(), size_t(PITCH * H));
  EXPECT_EQ(s.upload().size(), size_t(PITCH * 4));
  EXPECT_EQ(s.dynamicUniform().size(), size_t(PITCH * H));
  EXPECT_EQ(s.dynamicUniform(true).size(), size_t(PITCH * H));
  // This one is a plain buffer, so PITCH plays no part: 256 uints of 4 bytes.
  EXPECT_EQ(s.compute().size(), 1024u);
  EXPECT_EQ(s.msaa().size(), size_t(PITCH * H));
  EXPECT_EQ(s.dualSource().size(), size_t(PITCH * H));
  EXPECT_EQ(s.reversedDepth().size(), size_t(PITCH * H));
  EXPECT_EQ(s.mipCopy().size(), size_t(PITCH * 8));
  EXPECT_EQ(s.culling().size(), size_t(PITCH * H));
  EXPECT_EQ(s.indexed().size(), size_t(PITCH * H));
  EXPECT_EQ(s.sampled().size(), size_t(PITCH * H));
  // Two 32-row layers and one 16-row mip joined end to end: 256 * 80 = 20480 bytes.
  EXPECT_EQ(s.arrayLayers().size(), size_t(PITCH * (H * 2 + 16)));
  EXPECT_TRUE(g.errors.empty()) << g.errors.front();
}

TEST(NullBackend, BuffersHoldWhatWasWritten) {
  Gpu g;
  wgpu::Buffer a = g.buffer(64, wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::CopySrc | wgpu::BufferUsage::Storage, "a");
  wgpu::Buffer b = g.buffer(64, wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead, "b");
  std::vector<uint8_t> bytes(64);
  // The values run from 0 to 189 without wrapping, so all 64 bytes differ and a copy from a wrong
  // offset would show.
  for (int i = 0; i < 64; i++) bytes[i] = uint8_t(i * 3);
  g.queue.WriteBuffer(a, 0, bytes.data(), 64);
  wgpu::CommandEncoder enc = g.device.CreateCommandEncoder();
  // Takes the last 48 bytes of a, so b[0] must be bytes[16] = 48.
  enc.CopyBufferToBuffer(a, 16, b, 0, 48);
  wgpu::CommandBuffer cb = enc.Finish();
  g.queue.Submit(1, &cb);
  std::vector<uint8_t> got = g.read(b, 64);
  ASSERT_EQ(got.size(), 64u);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 48, bytes.begin() + 16));
  // Byte 60 lies past the 48 copied, so it still has the zero that WebGPU gives a new buffer.
  EXPECT_EQ(got[60], 0);

  wgpu::BufferDescriptor d;
  d.size = 32;
  d.usage = wgpu::BufferUsage::MapWrite | wgpu::BufferUsage::CopySrc;
  // The buffer starts out mapped, so it can be filled without a MapAsync and a wait.
  d.mappedAtCreation = true;
  wgpu::Buffer c = g.device.CreateBuffer(&d);
  std::memset(c.GetMappedRange(), 0xAB, 32);
  // Needed before the submit below: a buffer that is still mapped may not be used by queue work.
  c.Unmap();
  EXPECT_EQ(c.GetMappedRange(), nullptr);  // unmapped: no range
  enc = g.device.CreateCommandEncoder();
  enc.CopyBufferToBuffer(c, 0, b, 0, 32);
  cb = enc.Finish();
  g.queue.Submit(1, &cb);
  got = g.read(b, 64);
  ASSERT_EQ(got.size(), 64u);
  // The last byte of the 32-byte copy.
  EXPECT_EQ(got[31], 0xAB);
  EXPECT_TRUE(g.errors.empty());
}

TEST(NullBackend, FutureModes) {
  Gpu g;
  // Each callback sets its own bit, so the value tells which have run: 1, then 1 | 2 = 3, then 3 |
  // 4 = 7.
  int ran = 0;
  // Spontaneous callbacks run at once; ProcessEvents ones only when asked;
  // WaitAnyOnly ones only inside WaitAny.
  g.queue.OnSubmittedWorkDone(wgpu::CallbackMode::AllowSpontaneous, [&](wgpu::QueueWorkDoneStatus, wgpu::StringView) { ran |= 1; });
  EXPECT_EQ(ran, 1);
  g.queue.OnSubmittedWorkDone(wgpu::CallbackMode::AllowProcessEvents, [&](wgpu::QueueWorkDoneStatus, wgpu::StringView) { ran |= 2; });
  auto f = g.queue.OnSubmittedWorkDone(wgpu::CallbackMode::WaitAnyOnly, [&](wgpu::QueueWorkDoneStatus, wgpu::StringView) { ran |= 4; });
  // Both later callbacks are registered by now, yet neither may have run.
  EXPECT_EQ(ran, 1);
  g.instance.ProcessEvents();
  EXPECT_EQ(ran, 3);
  // A timeout of 0 only polls; it succeeds because no work is outstanding, and it runs the
  // callback before it returns.
  EXPECT_EQ(g.instance.WaitAny(f, 0), wgpu::WaitStatus::Success);
  EXPECT_EQ(ran, 7);
  // Waiting again on a finished future returns at once.
  EXPECT_EQ(g.instance.WaitAny(f, 0), wgpu::WaitStatus::Success);
  // Timed waits need the instance feature.
  wgpu::Instance plain = wgpu::CreateInstance();
  // A timeout other than 0 makes this a timed wait, and plain was created without asking for that
  // feature.
  EXPECT_EQ(plain.WaitAny(wgpu::Future{12345}, 1000), wgpu::WaitStatus::Error);
}

TEST(NullBackend, DeviceLossOnReleaseAndLimits) {
  Gpu g;
  wgpu::Limits l;
  g.device.GetLimits(&l);
  EXPECT_EQ(l.maxImmediateSize, 64u);
  wgpu::AdapterInfo info;
  g.adapter.GetInfo(&info);
  EXPECT_EQ(info.backendType, wgpu::BackendType::Null);
  EXPECT_EQ(info.adapterType, wgpu::AdapterType::CPU);
  // A requested limit beyond the adapter fails the device request.
  wgpu::Limits want;
  // Twice the limit of 64 checked above. The other limits keep their defaults.
  want.maxImmediateSize = 128;
  wgpu::DeviceDescriptor dd;
  dd.requiredLimits = &want;
  // Starts as the opposite of the expected result, so the check below also proves that the
  // callback ran.
  wgpu::RequestDeviceStatus st = wgpu::RequestDeviceStatus::Success;
  auto f = g.adapter.RequestDevice(&dd, wgpu::CallbackMode::WaitAnyOnly, [&](wgpu::RequestDeviceStatus s, wgpu::Device, wgpu::StringView) { st = s; });
  g.instance.WaitAny(f, 0);
  EXPECT_EQ(st, wgpu::RequestDeviceStatus::Error);
  // Dropping the last reference loses the device with reason Destroyed.
  wgpu::DeviceLostReason reason = wgpu::DeviceLostReason::Unknown;
  wgpu::DeviceDescriptor d2;
  // The spontaneous mode lets the callback run during the release itself, with no ProcessEvents or
  // WaitAny after it. It writes to reason, which is declared before dev and so outlives it.
  d2.SetDeviceLostCallback(wgpu::CallbackMode::AllowSpontaneous,
                           [&](const wgpu::Device&, wgpu::DeviceLostReason r, wgpu::StringView) { reason = r; });
  wgpu::Device dev;
  auto f2 = g.adapter.RequestDevice(&d2, wgpu::CallbackMode::WaitAnyOnly, [&](wgpu::RequestDeviceStatus, wgpu::Device d, wgpu::StringView) { dev = d; });
  g.instance.WaitAny(f2, 0);
  ASSERT_TRUE(dev);
  // The callback that delivered the device has returned, so this handle is the one to let go; the
  // reason is checked straight after.
  dev = nullptr;
  EXPECT_EQ(reason, wgpu::DeviceLostReason::Destroyed);
}

TEST(NullBackend, InstanceMessagesGoToItsLoggingCallback) {
  std::vector<std::pair<wgpu::LoggingType, std::string>> lines;
  wgpu::DawnInstanceDescriptor dawn;
  // The view is copied into a string because a StringView does not own its characters.
  dawn.loggingCallback = [&](wgpu::LoggingType t, wgpu::StringView m) { lines.emplace_back(t, std::string(m.view())); };
  static const char* const toggles[] = {"allow_unsafe_apis"};
  wgpu::DawnTogglesDescriptor tg;
  // The chain runs from id to tg to dawn, so the callback is found behind the toggles.
  tg.nextInChain = &dawn;
  tg.enabledToggleCount = 1;
  tg.enabledToggles = toggles;
  wgpu::InstanceDescriptor id;
  id.nextInChain = &tg;
  const wgpu::Instance instance = wgpu::CreateInstance(&id);
  ASSERT_TRUE(instance);
  // Stops the test unless there is exactly one message, since lines[0] is read next.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, wgpu::LoggingType::Info);
  EXPECT_EQ(lines[0].second, "toggles have no effect on this implementation: allow_unsafe_apis");
  // Without a callback nothing of that kind is printed; without toggles
  // nothing is said at all.
  lines.clear();
  // Chains the callback directly and leaves the toggles out.
  wgpu::InstanceDescriptor plain;
  plain.nextInChain = &dawn;
  EXPECT_TRUE(wgpu::CreateInstance(&plain));
  EXPECT_TRUE(lines.empty());
}

// A buffer mapped while another thread submits a copy into it never changes
// under its reader: the submit either lands before the mapping or is refused.
TEST(NullBackend, AMappingNeverSeesASubmitWriteIntoIt) {
  Gpu g;
  constexpr uint64_t N = 64 * 1024;
  using U = wgpu::BufferUsage;
  wgpu::Buffer sources[2] = {g.buffer(N, U::CopySrc | U::CopyDst, "ones"), g.buffer(N, U::CopySrc | U::CopyDst, "twos")};
  for (int i = 0; i < 2; ++i) {
    // One source is all 1s and the other all 2s, so a mapping that holds two different values has
    // caught a copy half done.
    std::vector<uint8_t> fill(N, uint8_t(i + 1));
    g.queue.WriteBuffer(sources[i], 0, fill.data(), N);
  }
  wgpu::Buffer target = g.buffer(N, U::CopyDst | U::MapRead, "target");
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      wgpu::CommandEncoder e = g.device.CreateCommandEncoder();
      // The submits go on while the target is mapped, so some may be refused. That is why this
      // test makes no check of g.errors.
      e.CopyBufferToBuffer(sources[i % 2], 0, target, 0, N);
      wgpu::CommandBuffer cb = e.Finish();
      g.queue.Submit(1, &cb);
    }
  });
  int torn = 0, mapped = 0;
  for (int k = 0; k < 300; ++k) {
    wgpu::MapAsyncStatus status = wgpu::MapAsyncStatus::Error;
    // With WaitAnyOnly the callback runs inside the WaitAny below, on this thread, so status is
    // set before it is read.
    auto f = target.MapAsync(wgpu::MapMode::Read, 0, N, wgpu::CallbackMode::WaitAnyOnly,
                             [&](wgpu::MapAsyncStatus s, wgpu::StringView) { status = s; });
    ASSERT_EQ(g.instance.WaitAny(f, 5'000'000'000ull), wgpu::WaitStatus::Success);
    // A mapping that failed has no range to read and nothing to unmap, so it is not counted.
    if (status != wgpu::MapAsyncStatus::Success) continue;
    ++mapped;
    const auto* p = static_cast<const uint8_t*>(target.GetConstMappedRange(0, N));
    // Any value will do, even the 0 from before the first copy; only a mixture counts as torn.
    const uint8_t first = p[0];
    for (uint64_t i = 1; i < N; ++i)
      if (p[i] != first) {
        ++torn;
        break;
      }
    // Until this call the writer's copies into the target cannot be accepted, and the next round
    // could not map it.
    target.Unmap();
  }
  stop = true;
  // The thread uses locals by reference, so it must end before they go out of scope.
  writer.join();
  // Without a single successful mapping, torn would be 0 and prove nothing.
  EXPECT_GT(mapped, 0);
  EXPECT_EQ(torn, 0) << "of " << mapped << " mappings";
}
