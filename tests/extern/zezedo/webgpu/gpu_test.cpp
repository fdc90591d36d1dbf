// The device set-up: the rules over what an adapter offers, on made-up
// adapters and on the real one, and the set-up's own results.
#include "zezedo/lib/webgpu/gpu.hpp"

#include <gtest/gtest.h>

#include "child.h"
#include "device_fixture.hpp"
#include "zezedo/lib/gfx/decode/device_caps.hpp"
#include "zezedo/lib/gfx/present/efb.hpp"

namespace zw = zezedo::webgpu;
using zezedo_test::logged;

namespace {

using PM = wgpu::PresentMode;

// With vsync the choice is FifoRelaxed if offered, else Fifo. Without it the backend decides:
// Vulkan takes Mailbox even when Immediate is listed before it, Metal and OpenGL take Immediate,
// and Metal offered only Fifo and Mailbox stays with Fifo. An empty list gives Fifo as well.
TEST(DeviceRules, PresentModes) {
  struct Case {
    std::vector<PM> modes;
    bool vsync;
    wgpu::BackendType backend;
    PM want;
  } cases[] = {
      {{PM::Fifo, PM::FifoRelaxed}, true, wgpu::BackendType::OpenGL, PM::FifoRelaxed},
      {{PM::Fifo, PM::Immediate, PM::Mailbox}, true, wgpu::BackendType::OpenGL, PM::Fifo},
      {{PM::Fifo, PM::Immediate, PM::Mailbox}, false, wgpu::BackendType::Metal, PM::Immediate},
      {{PM::Fifo, PM::Immediate, PM::Mailbox}, false, wgpu::BackendType::Vulkan, PM::Mailbox},
      {{PM::Fifo, PM::Mailbox}, false, wgpu::BackendType::Metal, PM::Fifo},
      {{PM::Fifo}, false, wgpu::BackendType::OpenGL, PM::Fifo},
      {{}, false, wgpu::BackendType::OpenGL, PM::Fifo},
      {{}, true, wgpu::BackendType::OpenGL, PM::Fifo},
  };
  for (const Case& c : cases) {
    // The selection reads the backend from this global, so it must be set before each call.
    zw::g_backendType = c.backend;
    EXPECT_EQ(zw::select_present_mode(c.modes, c.vsync), c.want)
        << wgpu::ToString(c.backend) << " vsync " << c.vsync << " modes " << c.modes.size();
  }
  // The capabilities form reads the current vsync wish.
  const PM modes[] = {PM::Fifo, PM::Immediate};
  wgpu::SurfaceCapabilities caps;
  caps.presentModeCount = 2;
  caps.presentModes = modes;
  zw::g_backendType = wgpu::BackendType::OpenGL;
  // The same capabilities are asked twice: with vsync off they give Immediate, and after the
  // public call turns it on they give Fifo.
  zw::g_vsyncEnabled = false;
  EXPECT_EQ(zw::select_present_mode(caps), PM::Immediate);
  zezedo_enable_vsync(true);
  EXPECT_TRUE(zw::vsync_enabled());
  EXPECT_EQ(zw::select_present_mode(caps), PM::Fifo);
}

// The adapter's order decides between the two plain 8-bit formats. Float, sRGB and 10-bit formats
// are passed over, and a list without a match gives Undefined.
TEST(DeviceRules, EfbFormatIsTheFirstEightBitFormatListed) {
  using TF = wgpu::TextureFormat;
  struct Case {
    std::vector<TF> formats;
    TF want;
  } cases[] = {
      {{TF::BGRA8Unorm, TF::RGBA8Unorm}, TF::BGRA8Unorm},
      {{TF::RGBA16Float, TF::RGBA8Unorm, TF::BGRA8Unorm}, TF::RGBA8Unorm},
      {{TF::RGBA8UnormSrgb, TF::RGB10A2Unorm}, TF::Undefined},
      {{}, TF::Undefined},
  };
  for (const Case& c : cases) EXPECT_EQ(zw::detail::choose_efb_format(c.formats), c.want);
}

// The alignments are raised to at least 64 for uniform and 16 for storage buffers: 32 becomes 64,
// 4 becomes 16, and 256 stays. A reported texture size of 0 is left undefined instead of being
// requested as a limit of zero.
TEST(DeviceRules, LimitsAskedOfAnAdapter) {
  struct Case {
    uint32_t uniformAlign, storageAlign, dim2D;
    uint32_t wantUniform, wantStorage, wantDim2D;
  } cases[] = {
      {256, 256, 8192, 256, 256, 8192},
      {32, 4, 16384, 64, 16, 16384},
      {64, 16, 0, 64, 16, wgpu::kLimitU32Undefined},
  };
  for (const Case& c : cases) {
    wgpu::Limits fake;
    fake.minUniformBufferOffsetAlignment = c.uniformAlign;
    fake.minStorageBufferOffsetAlignment = c.storageAlign;
    fake.maxTextureDimension2D = c.dim2D;
    // Set only to show that a limit outside the chosen few is not copied into the request.
    fake.maxBindGroups = 8;
    const zw::detail::RequiredLimits r = zw::detail::required_limits(fake);
    EXPECT_EQ(r.limits.minUniformBufferOffsetAlignment, c.wantUniform);
    EXPECT_EQ(r.limits.minStorageBufferOffsetAlignment, c.wantStorage);
    EXPECT_EQ(r.limits.maxTextureDimension2D, c.wantDim2D);
    // These numbers are the same in every case and do not come from the adapter's limits, which
    // the fake leaves unset here.
    EXPECT_EQ(r.limits.maxStorageBuffersPerShaderStage, 2u);
    EXPECT_EQ(r.limits.maxImmediateSize, 64u);
    EXPECT_EQ(r.limits.maxBindGroups, wgpu::kLimitU32Undefined) << "others are left undefined";
    EXPECT_EQ(r.compat.maxStorageBuffersInVertexStage, 2u);
    EXPECT_EQ(r.compat.maxStorageBuffersInFragmentStage, 2u);
    EXPECT_EQ(r.compat.maxStorageTexturesInFragmentStage, wgpu::kLimitU32Undefined);
  }
}

// Offered features that are not wanted, here TimestampQuery and Float32Filterable, drop out while
// the others keep their places.
TEST(DeviceRules, FeaturesKeepTheAdaptersOrderAndSetTheirFlags) {
  using F = wgpu::FeatureName;
  const F offered[] = {F::DualSourceBlending, F::TimestampQuery, F::CoreFeaturesAndLimits, F::Float32Filterable,
                       F::TextureCompressionBC};
  zw::detail::FeatureFlags flags;
  flags.astc = true;  // cleared first
  EXPECT_EQ(zw::detail::required_features(offered, flags),
            (std::vector<F>{F::DualSourceBlending, F::CoreFeaturesAndLimits, F::TextureCompressionBC}));
  EXPECT_TRUE(flags.core && flags.bc && flags.dualSource);
  EXPECT_FALSE(flags.astc || flags.swizzle);
  // An empty offer must also clear the flags that the previous call set.
  EXPECT_TRUE(zw::detail::required_features({}, flags).empty());
  EXPECT_FALSE(flags.core || flags.bc || flags.dualSource);
}

// A refusal takes all three conditions: the backend was asked for explicitly, the adapter is a
// CPU, and CPU adapters are not allowed. Changing any one of them lets the adapter through.
TEST(DeviceRules, CpuAdapters) {
  using AT = wgpu::AdapterType;
  struct Case {
    bool explicitBackend;
    AT type;
    bool allow;
    bool refused;
  } cases[] = {
      {true, AT::CPU, false, true},          {true, AT::CPU, true, false},      {false, AT::CPU, false, false},
      {true, AT::DiscreteGPU, false, false}, {true, AT::Unknown, false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(zw::detail::refuse_cpu_adapter(c.explicitBackend, c.type, c.allow), c.refused);
  EXPECT_EQ(zw::detail::backend_type(ZEZEDO_BACKEND_METAL), wgpu::BackendType::Metal);
  // Both AUTO and NULL map to the Null backend type.
  EXPECT_EQ(zw::detail::backend_type(ZEZEDO_BACKEND_AUTO), wgpu::BackendType::Null);
  EXPECT_EQ(zw::detail::backend_type(ZEZEDO_BACKEND_NULL), wgpu::BackendType::Null);
}

// llvmpipe is a CPU adapter: refused for the OpenGL attempt unless allowed,
// always taken for the Null one.
TEST(DeviceSetUp, TheRealCpuAdapterIsRefusedUnlessAllowed) {
  // This test runs without the device fixture, so it prepares the log and the configuration itself
  // and has to shut down at the end.
  zezedo_test::g_lines.clear();
  zezedo::g_config = zezedo_test::headless_params();
  // A refused attempt leaves no adapter or device but keeps the instance, so another backend can
  // be tried without a shutdown in between.
  EXPECT_FALSE(zw::initialize(ZEZEDO_BACKEND_OPENGL, false));
  EXPECT_TRUE(logged("Ignoring CPU adapter: "));
  EXPECT_FALSE(zw::g_adapter);
  EXPECT_FALSE(zw::g_device);
  EXPECT_TRUE(zw::g_instance) << "kept for the next attempt";
  EXPECT_TRUE(zw::initialize(ZEZEDO_BACKEND_NULL, false));
  EXPECT_EQ(zw::g_backendType, wgpu::BackendType::Null);
  EXPECT_TRUE(zw::g_device);
  zw::shutdown();
  EXPECT_FALSE(zw::g_instance);
}

TEST(DeviceSetUp, ExternalSurfacesNeedASize) {
  zezedo_test::g_lines.clear();
  zezedo::g_config = zezedo_test::headless_params();
  // The headless parameters start zeroed and set no width or height, so changing the surface type
  // alone gives an external surface without a size.
  zezedo::g_config.surface.type = ZEZEDO_SURFACE_NATIVE_VIEW;
  EXPECT_FALSE(zw::initialize(ZEZEDO_BACKEND_OPENGL, true));
  EXPECT_TRUE(logged("External surfaces require nonzero drawable dimensions"));
  // Needed even after a failed start, since a failed attempt can leave the instance alive.
  zw::shutdown();
}

class DeviceOnGl : public zezedo_test::Device {};

TEST_F(DeviceOnGl, LimitsFeaturesAndConfiguration) {
  wgpu::Limits adapter, device;
  zw::g_adapter.GetLimits(&adapter);
  zw::g_device.GetLimits(&device);
  // The device must report just what was requested, the adapter's value or the floor of 64 or 16,
  // whichever is larger.
  EXPECT_EQ(device.minUniformBufferOffsetAlignment, std::max(adapter.minUniformBufferOffsetAlignment, 64u));
  EXPECT_EQ(device.minStorageBufferOffsetAlignment, std::max(adapter.minStorageBufferOffsetAlignment, 16u));
  EXPECT_EQ(device.maxTextureDimension2D, adapter.maxTextureDimension2D);
  // Replacement files are measured against what this device takes.
  EXPECT_EQ(zw::g_maxTextureDimension2D, device.maxTextureDimension2D);
  EXPECT_EQ(zw::g_maxTextureArrayLayers, device.maxTextureArrayLayers);
  EXPECT_GT(zw::g_maxTextureDimension2D, zw::kDefaultMaxTextureDimension2D) << "llvmpipe grants more than 8192";
  EXPECT_EQ(device.maxImmediateSize, 64u);
  EXPECT_EQ(zw::g_backendType, wgpu::BackendType::OpenGL);
  EXPECT_EQ(zw::g_hasCoreFeatures, zw::g_device.HasFeature(wgpu::FeatureName::CoreFeaturesAndLimits));
  EXPECT_EQ(zw::g_dualSourceBlendingSupported, zw::g_device.HasFeature(wgpu::FeatureName::DualSourceBlending));
  // Checked against the adapter, not the device, so an offered BC feature that was never requested
  // would fail here.
  EXPECT_EQ(zw::g_bcTexturesSupported, zw::g_adapter.HasFeature(wgpu::FeatureName::TextureCompressionBC));
  EXPECT_EQ(zw::g_efbFormat, wgpu::TextureFormat::RGBA8Unorm) << "headless";
  EXPECT_EQ(zw::g_graphicsConfig.depthFormat, wgpu::TextureFormat::Depth32Float);
  EXPECT_EQ(zw::g_graphicsConfig.msaaSamples, 1u);
  EXPECT_EQ(zw::g_graphicsConfig.textureAnisotropy, 16u);
  // Set by the time initialize returns; from then on WebGPU errors and device losses are fatal, as
  // ErrorsAreFatalOnlyOnceInitialised shows.
  EXPECT_TRUE(zw::g_initialized);
  EXPECT_TRUE(
      logged("Requesting adapter\n  Feature level: Compatibility\n  Power preference: HighPerformance\n"
             "  Backend: OpenGL\n  Compatible surface: false"));
  EXPECT_TRUE(logged("Using limits:\n  maxTextureDimension1D: "));
  EXPECT_TRUE(logged("Enabling features: \n  CoreFeaturesAndLimits"));
  // The instance's own messages come through the same logging path.
  EXPECT_TRUE(logged("WebGPU message: toggles have no effect on this implementation: allow_unsafe_apis"));
  // The first frame's EFB exists: the game's 640x480 with no surface.
  EXPECT_EQ(zw::g_frameBuffer.size.width, 640u);
  EXPECT_EQ(zw::g_depthBuffer.format, wgpu::TextureFormat::Depth32Float);
  EXPECT_EQ(zw::g_CopyPipelines.size(), 1u);
  EXPECT_TRUE(zw::g_ResamplePipeline);
  EXPECT_FALSE(logged("WebGPU error")) << "the fixed pipelines build cleanly";
}

// Shuts down in the middle of the test to look at the globals, then starts again.
TEST_F(DeviceOnGl, ShutdownReleasesEverything) {
  zw::shutdown();
  EXPECT_FALSE(zw::g_initialized);
  EXPECT_FALSE(zw::g_device || zw::g_queue || zw::g_adapter || zw::g_instance);
  EXPECT_FALSE(zw::g_frameBuffer.texture || zw::g_depthBuffer.texture || zw::g_ResamplePipeline ||
               zw::g_CopyBindGroupLayout);
  EXPECT_TRUE(zw::g_CopyPipelines.empty());
  EXPECT_EQ(zw::g_frameBuffer.size.width, 0u);
  // The limit returns to its default, so nothing is measured against a device that is gone.
  EXPECT_EQ(zw::g_maxTextureDimension2D, zw::kDefaultMaxTextureDimension2D);
  EXPECT_FALSE(zw::g_adapterInfo.device.view().empty()) << "the adapter info stays";
  // An initialize after shutdown starts again from a new instance.
  ASSERT_TRUE(zw::initialize(ZEZEDO_BACKEND_OPENGL, true));
  EXPECT_TRUE(zw::g_instance && zw::g_device);
}

// A device released at shutdown is reported lost when its last reference
// goes, which can be after the next device has started: only a warning.
TEST_F(DeviceOnGl, AReleasedDeviceGoingAfterARestartIsOnlyAWarning) {
  // This extra reference keeps the old device alive through the shutdown and the restart.
  wgpu::Device old = zw::g_device;
  zw::shutdown();
  ASSERT_TRUE(zw::initialize(ZEZEDO_BACKEND_OPENGL, true));
  ASSERT_TRUE(zw::g_initialized);
  // The last reference goes while the new device is already initialised, a state in which the loss
  // of the current device would stop the program. The report must be told apart as the old
  // device's.
  old = nullptr;
  EXPECT_TRUE(logged("Device lost: Device was destroyed."));
  EXPECT_TRUE(zw::g_initialized && zw::g_device);
}

// WebGPU does not allow MapRead and MapWrite together, so creating this buffer reliably raises a
// validation error.
wgpu::Buffer bad_buffer() {
  wgpu::BufferDescriptor d;
  d.label = "both maps";
  d.size = 16;
  d.usage = wgpu::BufferUsage::MapRead | wgpu::BufferUsage::MapWrite;
  return zw::g_device.CreateBuffer(&d);
}

// Before the set-up finishes (and after shutdown began) a WebGPU error or a
// device loss is only a warning; once initialised either stops the program.
TEST_F(DeviceOnGl, ErrorsAreFatalOnlyOnceInitialised) {
  // Clearing the flag by hand puts the running device back into the set-up phase, where both
  // reports are only logged.
  zw::g_initialized = false;
  bad_buffer();
  zw::detail::device_lost("early");
  EXPECT_TRUE(logged("WebGPU error 2: ")) << "a warning while setting up";
  EXPECT_TRUE(logged("Device lost: early"));
  // Must be set again before the children run, since their bodies depend on it to make the reports
  // fatal.
  zw::g_initialized = true;
  // Each body runs in a child process, because the expected abort would otherwise end the whole
  // test program. The bodies capture nothing and so convert to plain function pointers.
  const auto fatal = [](void (*body)()) {
    return qvtest::runChild([body] {
      zezedo::g_config.logCallback = nullptr;  // lines to stderr
      body();
    });
  };
  // A WebGPU error and a device loss are tried separately, since the first abort ends its child.
  // Each must die by SIGABRT with its message already written to stderr.
  qvtest::ChildResult r = fatal([] { bad_buffer(); });
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_NE(r.err.find("[zezedo::gpu] WebGPU error 2: "), std::string::npos) << r.err;
  r = fatal([] { zw::detail::device_lost("gone"); });
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_NE(r.err.find("Device lost: gone"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// Keeps the level beside the text, which the device fixture's collector drops.
std::vector<std::pair<ZezedoLogLevel, std::string>> g_leveled;

void collect_levels(ZezedoLogLevel level, const char* module, const char* message, uint32_t length) {
  g_leveled.emplace_back(level, std::string(module) + " " + std::string(message, length));
}

TEST(DeviceRules, WebGpuMessagesTakeTheirLevelAndTheFilter) {
  zezedo::g_config = zezedo_test::headless_params();
  zezedo::g_config.logCallback = collect_levels;
  // With the threshold at INFO, a verbose message maps to DEBUG and is dropped before it reaches
  // the callback; the level in that case is never compared.
  zezedo::g_config.logLevel = ZEZEDO_LOG_INFO;
  struct Case {
    wgpu::LoggingType type;
    bool shown;
    ZezedoLogLevel level;
  } cases[] = {
      {wgpu::LoggingType::Verbose, false, ZEZEDO_LOG_DEBUG},  {wgpu::LoggingType::Info, true, ZEZEDO_LOG_INFO},
      {wgpu::LoggingType::Warning, true, ZEZEDO_LOG_WARNING}, {wgpu::LoggingType::Error, true, ZEZEDO_LOG_ERROR},
      {wgpu::LoggingType(77), true, ZEZEDO_LOG_FATAL},
  };
  // A type outside the known values, here 77, is logged as fatal instead of being lost.
  for (const Case& c : cases) {
    g_leveled.clear();
    zw::detail::wgpu_log(c.type, "hello");
    // An assert, not an expect, because the checks below index the first entry.
    ASSERT_EQ(g_leveled.size(), c.shown ? 1u : 0u) << uint32_t(c.type);
    if (!c.shown) continue;
    EXPECT_EQ(g_leveled[0].first, c.level);
    EXPECT_EQ(g_leveled[0].second, "zezedo::gpu WebGPU message: hello");
  }
}

}  // namespace
