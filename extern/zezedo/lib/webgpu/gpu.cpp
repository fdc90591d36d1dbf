// Instance, adapter and device set-up for one back end at a time, and the
// fixed teardown order.
#include "zezedo/lib/webgpu/gpu.hpp"
#include "zezedo/lib/gfx/frame/frame.hpp"

#include <algorithm>
#include <string>

#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gfx/decode/device_caps.hpp"
#include "zezedo/lib/gfx/present/efb.hpp"
#include "zezedo/lib/gfx/texture/tex_copy_conv.hpp"
#include "zezedo/lib/gfx/texture/tex_palette_conv.hpp"
#include "zezedo/lib/gfx/texture/texture.hpp"
#include "zezedo/lib/shell/surface.hpp"
#include "zezedo/lib/shell/window.hpp"
#include "zezedo/lib/webgpu/gpu_cache.hpp"
#include "zezedo/lib/webgpu/gpu_prof.hpp"
#include "zezedo/lib/webgpu/render_texture.hpp"

namespace zezedo::webgpu {

// Created by the first attempt and kept when that attempt fails, so the next back end reuses it.
// Only shutdown lets it go.
wgpu::Instance g_instance;
wgpu::Adapter g_adapter;
wgpu::AdapterInfo g_adapterInfo;
wgpu::Device g_device;
wgpu::Queue g_queue;
// What the chosen adapter reports about itself, not the back end that was asked for.
// select_present_mode reads it to treat Metal differently.
wgpu::BackendType g_backendType = wgpu::BackendType::Undefined;
bool g_hasCoreFeatures = false;
bool g_dualSourceBlendingSupported = false;
// RGBA8Unorm stands whenever there is no surface to ask. With a surface, choose_efb_format
// decides.
wgpu::TextureFormat g_efbFormat = wgpu::TextureFormat::RGBA8Unorm;
GraphicsConfig g_graphicsConfig;
std::atomic<bool> g_vsyncEnabled{true};
// Set as the last step of a successful attempt and cleared as the first step of shutdown. The
// error callbacks read it to choose between a fatal report and a warning.
std::atomic<bool> g_initialized{false};

namespace {

constexpr Module Log{"zezedo::gpu"};
// Five seconds, in the nanoseconds WaitAny takes. It bounds the adapter wait and the device wait
// separately, so one attempt can spend up to ten seconds waiting.
constexpr uint64_t RequestTimeoutNs = 5'000'000'000ull;

// The result points into the string behind `s`, so it must be used while the adapter info that
// owns the text is still alive.
std::string_view or_unknown(wgpu::StringView s) { return s.view().empty() ? std::string_view("Unknown") : s.view(); }

bool create_instance() {
  Log.info("Creating WebGPU instance");
  // WaitAny accepts a nonzero timeout only on an instance created with this feature, and both
  // requests below wait with one.
  const wgpu::InstanceFeatureName timed = wgpu::InstanceFeatureName::TimedWaitAny;
  static const char* const instanceToggles[] = {"allow_unsafe_apis"};
  wgpu::DawnInstanceDescriptor dawn;
  dawn.backendValidationLevel = wgpu::BackendValidationLevel::Disabled;
  dawn.loggingCallback = [](wgpu::LoggingType type, wgpu::StringView message) { detail::wgpu_log(type, message); };
  wgpu::DawnTogglesDescriptor toggles;
  // The descriptors form a chain, desc to toggles to dawn. They are all locals, so they stay alive
  // until CreateInstance has read them.
  toggles.nextInChain = &dawn;
  toggles.enabledToggleCount = std::size(instanceToggles);
  toggles.enabledToggles = instanceToggles;
  wgpu::InstanceDescriptor desc;
  desc.nextInChain = &toggles;
  desc.requiredFeatureCount = 1;
  desc.requiredFeatures = &timed;
  g_instance = wgpu::CreateInstance(&desc);
  if (!g_instance) {
    Log.error("Failed to create WebGPU instance");
    return false;
  }
  return true;
}

// Clears what an earlier attempt left behind. request_adapter and request_device judge success by
// whether g_adapter and g_device are set, so a stale handle would make a failed request look good.
// The instance is kept.
void release_attempt() {
  g_queue = nullptr;
  g_device = nullptr;
  g_adapter = nullptr;
}

// Blocks until the adapter arrives or the wait runs out. On success g_adapter is set; on every
// other path the reason is logged and false returned. An empty surface is allowed and asks for an
// adapter with no surface constraint.
bool request_adapter(const wgpu::Surface& surface, wgpu::BackendType backendType) {
  wgpu::RequestAdapterOptions options;
  // Compatibility is the lower feature level, which admits older GL-class adapters. Whether the
  // core features are there as well is learned later from the feature list.
  options.featureLevel = wgpu::FeatureLevel::Compatibility;
  options.powerPreference = wgpu::PowerPreference::HighPerformance;
  options.forceFallbackAdapter = false;
  options.backendType = backendType;
  wgpu::Surface compatible = surface;
  options.compatibleSurface = compatible ? &compatible : nullptr;
  Log.info("Requesting adapter\n  Feature level: {}\n  Power preference: {}\n  Backend: {}\n  Compatible surface: {}",
           wgpu::ToString(options.featureLevel), wgpu::ToString(options.powerPreference),
           wgpu::ToString(options.backendType), bool(compatible));

  // Tells a callback that reported a failure from one that did not run at all; without it the
  // initial Error status would be logged as if the adapter had answered.
  bool ran = false;
  wgpu::RequestAdapterStatus status = wgpu::RequestAdapterStatus::Error;
  std::string message;
  // With WaitAnyOnly the callback runs inside the WaitAny call below, on this thread, so capturing
  // the locals by reference works and no lock is needed around g_adapter.
  const wgpu::Future future =
      g_instance.RequestAdapter(&options, wgpu::CallbackMode::WaitAnyOnly,
                                [&](wgpu::RequestAdapterStatus s, wgpu::Adapter adapter, wgpu::StringView m) {
                                  ran = true;
                                  status = s;
                                  message = std::string(m.view());
                                  if (s == wgpu::RequestAdapterStatus::Success) {
                                    g_adapter = std::move(adapter);
                                  } else {
                                    Log.warn("Adapter request failed: {}: {}", wgpu::ToString(s), message);
                                  }
                                });
  const wgpu::WaitStatus wait = g_instance.WaitAny(future, RequestTimeoutNs);
  // A successful wait only means that the request finished. The adapter itself must be tested too,
  // because a refused request also completes.
  if (wait == wgpu::WaitStatus::Success && g_adapter) return true;
  if (wait == wgpu::WaitStatus::Success) {
    if (ran)
      Log.error("Failed to create adapter: request status {}, message: {}", wgpu::ToString(status), message);
    else
      Log.error("Failed to create adapter: request callback did not complete");
  } else if (ran) {
    Log.error("Failed to create adapter: wait status {}, request status {}, message: {}", wgpu::ToString(wait),
              wgpu::ToString(status), message);
  } else {
    Log.error("Failed to create adapter: wait status {}, request callback did not complete", wgpu::ToString(wait));
  }
  return false;
}

// Asks g_adapter for a device with the given limits and features, wires its callbacks and fetches
// the queue. g_adapter must already be set. The callbacks have no captures and work through
// globals, so they stay valid after this function returns.
bool request_device(const detail::RequiredLimits& wanted, const std::vector<wgpu::FeatureName>& features) {
  static const char* const enabled[] = {"skip_validation",
                                        "disable_robustness",
                                        "use_user_defined_labels_in_backend",
                                        "disable_symbol_renaming",
                                        "enable_immediate_error_handling",
                                        "gl_allow_context_on_multi_threads"};
  static const char* const disabled[] = {"timestamp_quantization", "use_spirv_reconvergence_mode"};
  wgpu::DawnCacheDeviceDescriptor cache;
  cache.isolationKey = wgpu::StringView("", 0);
  // Dawn's own blob cache is routed to the SQLite cache through this pair. Loading returns the
  // stored size, or 0 for a miss, and Dawn then builds the blob itself.
  cache.loadDataFunction = [](const void* key, size_t keySize, void* value, size_t valueSize) {
    return load_from_cache(key, keySize, value, valueSize, nullptr);
  };
  cache.storeDataFunction = [](const void* key, size_t keySize, const void* value, size_t valueSize) {
    store_to_cache(key, keySize, value, valueSize, nullptr);
  };
  wgpu::DawnTogglesDescriptor toggles;
  toggles.nextInChain = &cache;
  toggles.enabledToggleCount = std::size(enabled);
  toggles.enabledToggles = enabled;
  toggles.disabledToggleCount = std::size(disabled);
  toggles.disabledToggles = disabled;

  // The copy comes first and the chain second: nextInChain must point at the compat member of this
  // very object. A chain set before copying would still point into the source.
  detail::RequiredLimits limits = wanted;
  limits.limits.nextInChain = &limits.compat;
  wgpu::DeviceDescriptor desc;
  desc.nextInChain = &toggles;
  desc.requiredFeatureCount = features.size();
  desc.requiredFeatures = features.data();
  desc.requiredLimits = &limits.limits;
  // AllowSpontaneous lets the loss be reported at any moment, and possibly on another thread,
  // rather than only while something waits on the instance.
  desc.SetDeviceLostCallback(
      wgpu::CallbackMode::AllowSpontaneous,
      [](const wgpu::Device&, wgpu::DeviceLostReason reason, wgpu::StringView message) {
        // Destroyed is our own release: the layer reports it when the last
        // reference goes, which can be after the next device has started.
        if (reason == wgpu::DeviceLostReason::Destroyed) {
          Log.warn("Device lost: {}", message.view());
          return;
        }
        detail::device_lost(message);
      });
  desc.SetUncapturedErrorCallback([](const wgpu::Device&, wgpu::ErrorType type, wgpu::StringView message) {
    detail::uncaptured_error(type, message);
  });

  const wgpu::Future future = g_adapter.RequestDevice(
      &desc, wgpu::CallbackMode::WaitAnyOnly, [](wgpu::RequestDeviceStatus s, wgpu::Device device, wgpu::StringView m) {
        if (s == wgpu::RequestDeviceStatus::Success)
          g_device = std::move(device);
        else
          Log.warn("Device request failed: {}", m.view());
      });
  // The device callback also runs inside this wait, so g_device is settled once it returns.
  const wgpu::WaitStatus wait = g_instance.WaitAny(future, RequestTimeoutNs);
  if (wait != wgpu::WaitStatus::Success) {
    Log.error("Failed to create device: {}", wgpu::ToString(wait));
    return false;
  }
  // The wait succeeded but the request was refused; the callback has already logged why.
  if (!g_device) return false;
  g_device.SetLoggingCallback(
      [](wgpu::LoggingType type, wgpu::StringView message) { detail::wgpu_log(type, message); });
  g_queue = g_device.GetQueue();
  return true;
}

std::string feature_lines(const std::vector<wgpu::FeatureName>& features) {
  std::string out;
  for (wgpu::FeatureName f : features) {
    out += "\n  ";
    out += wgpu::ToString(f);
  }
  return out;
}

// A limit reported as 0 is turned into "undefined", which leaves the default in force instead of
// requesting a maximum of zero.
uint32_t or_undefined(uint32_t v) { return v == 0 ? wgpu::kLimitU32Undefined : v; }

// The surface, the adapter and the device, then the fixed objects; the
// start-up surface reference is dropped on every way out.
bool initialize_attempt(wgpu::Surface& surface, ZezedoBackend backend, bool allowCpuAdapter) {
  // An SDL window can be asked for its size and a headless run has no surface, so only the other
  // surface types must bring their own width and height.
  const ZezedoSurfaceDesc& sd = g_config.surface;
  if (sd.type != ZEZEDO_SURFACE_SDL_WINDOW && sd.type != ZEZEDO_SURFACE_HEADLESS && (sd.width == 0 || sd.height == 0)) {
    Log.error("External surfaces require nonzero drawable dimensions");
    return false;
  }
  if (!g_instance && !create_instance()) return false;

  const wgpu::BackendType backendType = detail::backend_type(backend);
  // backend_type gives Null for every value it has no case for, so "explicit" means that one of
  // the real back ends was named.
  const bool explicitBackend = backendType != wgpu::BackendType::Null;
  Log.info("Attempting to initialize {}", wgpu::ToString(backendType));
  // Must come before the requests below, whose success tests rely on empty handles.
  release_attempt();

  {
    // Taken only for an SDL window, and held just while the surface is created. The scope ends
    // before the adapter and device waits, which can take seconds.
    window::SurfaceLock lock(sd.type == ZEZEDO_SURFACE_SDL_WINDOW);
    surface = create_surface(g_instance, sd, "Startup surface");
  }
  // The Null back end draws nothing, so a window it runs in is shown through
  // an SDL renderer rather than a WebGPU surface.
  if (!surface && sd.type != ZEZEDO_SURFACE_HEADLESS && explicitBackend) return false;
  // From here on an empty surface means headless or Null: the adapter is requested without one,
  // and the format query and surface binding further down are skipped.
  if (!explicitBackend) surface = nullptr;

  if (!request_adapter(surface, backendType)) return false;
  g_adapterInfo = wgpu::AdapterInfo();
  g_adapter.GetInfo(&g_adapterInfo);
  // The adapter type is known only after the request, so the refusal happens here. The adapter and
  // its description are cleared so that nothing reads facts about an adapter that is not in use.
  if (detail::refuse_cpu_adapter(explicitBackend, g_adapterInfo.adapterType, allowCpuAdapter)) {
    Log.warn("Ignoring CPU adapter: {}", or_unknown(g_adapterInfo.device));
    g_adapterInfo = wgpu::AdapterInfo();
    g_adapter = nullptr;
    return false;
  }
  g_backendType = g_adapterInfo.backendType;
  Log.info("Graphics adapter information\n  API: {}\n  Device: {} ({})\n  Driver: {}", wgpu::ToString(g_backendType),
           or_unknown(g_adapterInfo.device), wgpu::ToString(g_adapterInfo.adapterType),
           or_unknown(g_adapterInfo.description));

  // The limits are derived from what this adapter offers, since a device request that exceeds the
  // adapter's limits is refused.
  wgpu::Limits supported;
  g_adapter.GetLimits(&supported);
  const detail::RequiredLimits limits = detail::required_limits(supported);
  const wgpu::Limits& L = limits.limits;
  Log.info(
      "Using limits:\n  maxTextureDimension1D: {}\n  maxTextureDimension2D: {}\n  maxTextureDimension3D: {}\n  "
      "maxTextureArrayLayers: {}\n  maxStorageBuffersPerShaderStage: {}\n  minUniformBufferOffsetAlignment: {}\n  "
      "minStorageBufferOffsetAlignment: {}\n  maxImmediateSize: {}",
      L.maxTextureDimension1D, L.maxTextureDimension2D, L.maxTextureDimension3D, L.maxTextureArrayLayers,
      L.maxStorageBuffersPerShaderStage, L.minUniformBufferOffsetAlignment, L.minStorageBufferOffsetAlignment,
      L.maxImmediateSize);

  wgpu::SupportedFeatures offered;
  g_adapter.GetFeatures(&offered);
  detail::FeatureFlags flags;
  const std::vector<wgpu::FeatureName> features =
      detail::required_features(std::span(offered.features, offered.featureCount), flags);
  // These globals are written before the device exists. If a later step fails they keep this
  // adapter's answers until another attempt reaches this point and overwrites them.
  g_hasCoreFeatures = flags.core;
  g_bcTexturesSupported = flags.bc;
  g_astcTexturesSupported = flags.astc;
  g_dualSourceBlendingSupported = flags.dualSource;
  g_textureComponentSwizzleSupported = flags.swizzle;
  Log.info("Enabling features: {}", feature_lines(features));

  if (!request_device(limits, features)) return false;
  // Replacement files are checked against what the device really takes, so
  // none can reach texture creation and fail there.
  wgpu::Limits granted;
  // Only a limit the device states replaces the current value; an undefined one leaves it alone.
  // shutdown puts the defaults back for the next device.
  if (g_device.GetLimits(&granted) == wgpu::Status::Success) {
    if (granted.maxTextureDimension2D != wgpu::kLimitU32Undefined)
      g_maxTextureDimension2D = granted.maxTextureDimension2D;
    if (granted.maxTextureArrayLayers != wgpu::kLimitU32Undefined)
      g_maxTextureArrayLayers = granted.maxTextureArrayLayers;
  }

  // Set again on each attempt, so a format picked for an earlier surface does not carry over into
  // a run without one.
  g_efbFormat = wgpu::TextureFormat::RGBA8Unorm;
  if (surface) {
    wgpu::SurfaceCapabilities caps;
    // A surface that lists no formats or no present modes cannot be presented to with this
    // adapter, so the attempt fails and the caller can try another back end.
    if (surface.GetCapabilities(g_adapter, &caps) != wgpu::Status::Success || caps.formatCount == 0 ||
        caps.presentModeCount == 0)
      return false;
    const wgpu::TextureFormat format = detail::choose_efb_format(std::span(caps.formats, caps.formatCount));
    if (format == wgpu::TextureFormat::Undefined) return false;
    g_efbFormat = format;
  }
  // Takes the configured value, so a zezedo_enable_vsync call made before set-up does not survive
  // in this flag.
  g_vsyncEnabled.store(g_config.vsync, std::memory_order_release);
  g_graphicsConfig =
      GraphicsConfig{wgpu::TextureFormat::Depth32Float, g_config.msaa, g_config.maxTextureAnisotropy, false};
  // Handing over the surface is the last step that can fail the attempt. It follows the choice of
  // g_efbFormat and the vsync flag.
  if (surface && !gfx::present::bind_xfb_surface(std::move(surface), sd)) return false;

  (void)copy_pipeline(g_efbFormat, false);
  // The fixed objects are built once the device, the queue and g_efbFormat are settled. shutdown
  // takes them down again.
  create_resample_pipeline();
  gfx::tex_copy_conv::initialize();
  gfx::tex_palette_conv::initialize();
  gfx::use_device_textures(true);
  gpu_prof::initialize();
  (void)gfx::efb::prepare_frame(false);

  // Last on purpose: until this store, a device error or loss is logged as a warning and the
  // attempt can still fail quietly. Afterwards the same event is fatal.
  g_initialized.store(true, std::memory_order_release);
  return true;
}

}  // namespace

// The surface lives in this frame, so every early return inside the attempt comes back through one
// place that releases it.
bool initialize(ZezedoBackend backend, bool allowCpuAdapter) {
  wgpu::Surface surface;
  const bool ok = initialize_attempt(surface, backend, allowCpuAdapter);
  surface = nullptr;
  return ok;
}

// Releases everything initialize built, users before the things they use: the GPU work is
// synchronized, the helpers and targets go, then queue, device, adapter and instance, and the blob
// cache last.
void shutdown() {
  // Cleared first so that an error or a device loss raised by the teardown itself is a warning and
  // not fatal.
  g_initialized.store(false, std::memory_order_release);
  // Runs while all the objects are still alive; the lines after it start dropping resources that
  // submitted work may refer to.
  gfx::gpu_synchronize();
  gpu_prof::shutdown();
  gfx::use_device_textures(false);
  gfx::tex_copy_conv::shutdown();
  gfx::tex_palette_conv::shutdown();
  g_CopyBindGroupLayout = nullptr;
  gfx::present::shutdown();
  gfx::efb::shutdown();
  g_CopyPipelines.clear();
  g_ResampleBindGroupLayout = nullptr;
  g_ResamplePipeline = nullptr;
  g_frameBuffer = {};
  g_frameBufferResolved = {};
  g_depthBuffer = {};
  g_normalBuffer = {};
  g_graphicsConfig.normalBuffer = false;
  g_queue = nullptr;
  // Objects still held elsewhere keep the device alive; destroying it lets
  // go of its GL context before the window goes.
  if (g_device) g_device.Destroy();
  // The handle is dropped only after Destroy, which needs it. Code still holding its own reference
  // then has a destroyed device, not a dangling one.
  g_device = nullptr;
  g_adapter = nullptr;
  g_instance = nullptr;
  // The next device may state no limits of its own, and must not inherit those of this one.
  g_maxTextureDimension2D = kDefaultMaxTextureDimension2D;
  g_maxTextureArrayLayers = kDefaultMaxTextureArrayLayers;
  // Closed after the device is gone. Dawn stores blobs through store_to_cache, and a store
  // arriving after an earlier close would open the database again.
  cache_shutdown();
}

// With vsync on, FifoRelaxed is taken if listed, otherwise Fifo. With vsync off the order is
// Mailbox, Immediate, Fifo, and Metal skips Mailbox. For example, a list of Fifo, Mailbox and
// Immediate with vsync off gives Mailbox on Vulkan and Immediate on Metal. Fifo is returned
// without looking for it, as WebGPU surfaces always support it; an empty list gives Fifo too.
wgpu::PresentMode select_present_mode(std::span<const wgpu::PresentMode> modes, bool vsync) {
  const auto has = [&](wgpu::PresentMode m) { return std::find(modes.begin(), modes.end(), m) != modes.end(); };
  if (vsync) return has(wgpu::PresentMode::FifoRelaxed) ? wgpu::PresentMode::FifoRelaxed : wgpu::PresentMode::Fifo;
  if (g_backendType != wgpu::BackendType::Metal && has(wgpu::PresentMode::Mailbox)) return wgpu::PresentMode::Mailbox;
  if (has(wgpu::PresentMode::Immediate)) return wgpu::PresentMode::Immediate;
  return wgpu::PresentMode::Fifo;
}

wgpu::PresentMode select_present_mode(const wgpu::SurfaceCapabilities& caps, bool vsync) {
  return select_present_mode(std::span(caps.presentModes, caps.presentModeCount), vsync);
}

wgpu::PresentMode select_present_mode(const wgpu::SurfaceCapabilities& caps) {
  return select_present_mode(caps, vsync_enabled());
}

// The acquire load pairs with the release stores in initialize_attempt and zezedo_enable_vsync, so
// any thread may ask.
bool vsync_enabled() { return g_vsyncEnabled.load(std::memory_order_acquire); }

namespace detail {

// Builds the request from the adapter's limits `s`. The texture sizes are asked for at the
// adapter's maximum, the buffer counts and immediate size at fixed values. The two parts are not
// chained here; request_device does that on its own copy.
RequiredLimits required_limits(const wgpu::Limits& s) {
  RequiredLimits r;
  r.limits.maxTextureDimension1D = or_undefined(s.maxTextureDimension1D);
  r.limits.maxTextureDimension2D = or_undefined(s.maxTextureDimension2D);
  r.limits.maxTextureDimension3D = or_undefined(s.maxTextureDimension3D);
  r.limits.maxTextureArrayLayers = or_undefined(s.maxTextureArrayLayers);
  r.limits.maxStorageBuffersPerShaderStage = 2;
  // For alignments a larger number is the easier demand, so raising it is always allowed. An
  // adapter offering 256 gives 256, one offering 32 gives 64.
  r.limits.minUniformBufferOffsetAlignment = std::max(s.minUniformBufferOffsetAlignment, 64u);
  r.limits.minStorageBufferOffsetAlignment = std::max(s.minStorageBufferOffsetAlignment, 16u);
  // Fixed whatever the adapter offers; an adapter that supports less refuses the device, and the
  // attempt fails in request_device.
  r.limits.maxImmediateSize = 64;
  r.compat.maxStorageBuffersInVertexStage = 2;
  r.compat.maxStorageBuffersInFragmentStage = 2;
  return r;
}

// Keeps the features that have a case below and sets the matching flag. Given BC, TimestampQuery
// and DualSourceBlending, it returns BC and DualSourceBlending and sets those two flags. Because
// only listed features are returned, the device request cannot fail over a missing one.
std::vector<wgpu::FeatureName> required_features(std::span<const wgpu::FeatureName> supported, FeatureFlags& flags) {
  // Wipes the caller's old answers, so a feature this adapter lacks reads as false.
  flags = {};
  std::vector<wgpu::FeatureName> out;
  for (wgpu::FeatureName f : supported) {
    // Stays null for a feature that is not wanted, which is what skips it after the switch.
    bool* flag = nullptr;
    switch (f) {
      case wgpu::FeatureName::CoreFeaturesAndLimits:
        flag = &flags.core;
        break;
      case wgpu::FeatureName::TextureCompressionBC:
        flag = &flags.bc;
        break;
      case wgpu::FeatureName::TextureCompressionASTC:
        flag = &flags.astc;
        break;
      case wgpu::FeatureName::DualSourceBlending:
        flag = &flags.dualSource;
        break;
      case wgpu::FeatureName::TextureComponentSwizzle:
        flag = &flags.swizzle;
        break;
      default:
        break;
    }
    if (!flag) continue;
    *flag = true;
    out.push_back(f);
  }
  return out;
}

// The surface's own order decides, and sRGB variants do not match. A list of RGBA8UnormSrgb,
// BGRA8Unorm, RGBA8Unorm gives BGRA8Unorm. Undefined makes the attempt fail.
wgpu::TextureFormat choose_efb_format(std::span<const wgpu::TextureFormat> formats) {
  for (wgpu::TextureFormat f : formats)
    if (f == wgpu::TextureFormat::BGRA8Unorm || f == wgpu::TextureFormat::RGBA8Unorm) return f;
  return wgpu::TextureFormat::Undefined;
}

// All three conditions must hold. The Null back end therefore keeps whatever adapter it gets, even
// when CPU adapters are not allowed.
bool refuse_cpu_adapter(bool explicitBackend, wgpu::AdapterType type, bool allowCpuAdapter) {
  return explicitBackend && type == wgpu::AdapterType::CPU && !allowCpuAdapter;
}

wgpu::BackendType backend_type(ZezedoBackend backend) {
  switch (backend) {
    case ZEZEDO_BACKEND_D3D11:
      return wgpu::BackendType::D3D11;
    case ZEZEDO_BACKEND_D3D12:
      return wgpu::BackendType::D3D12;
    case ZEZEDO_BACKEND_METAL:
      return wgpu::BackendType::Metal;
    case ZEZEDO_BACKEND_VULKAN:
      return wgpu::BackendType::Vulkan;
    case ZEZEDO_BACKEND_OPENGL:
      return wgpu::BackendType::OpenGL;
    case ZEZEDO_BACKEND_OPENGLES:
      return wgpu::BackendType::OpenGLES;
    case ZEZEDO_BACKEND_WEBGPU:
      return wgpu::BackendType::WebGPU;
    default:
      // Any other value lands here, and initialize_attempt then runs without a WebGPU surface.
      return wgpu::BackendType::Null;
  }
}

void wgpu_log(wgpu::LoggingType type, wgpu::StringView message) {
  // Starts at the highest level, so a message type without a case below is reported as fatal
  // rather than lost.
  ZezedoLogLevel level = ZEZEDO_LOG_FATAL;
  switch (type) {
    case wgpu::LoggingType::Verbose:
      level = ZEZEDO_LOG_DEBUG;
      break;
    case wgpu::LoggingType::Info:
      level = ZEZEDO_LOG_INFO;
      break;
    case wgpu::LoggingType::Warning:
      level = ZEZEDO_LOG_WARNING;
      break;
    case wgpu::LoggingType::Error:
      level = ZEZEDO_LOG_ERROR;
      break;
  }
  // Filtered before the text is formatted, so messages below the configured level cost little.
  if (level < g_config.logLevel) return;
  const std::string text = fmt::format("WebGPU message: {}", message.view());
  log_internal(level, Log.name, text.data(), uint32_t(text.size()));
}

void uncaptured_error(wgpu::ErrorType type, wgpu::StringView message) {
  // Before set-up completes, an error belongs to an attempt that may be followed by another back
  // end, so it is only a warning.
  if (g_initialized.load(std::memory_order_acquire)) Log.fatal("WebGPU error {}: {}", uint32_t(type), message.view());
  Log.warn("WebGPU error {}: {}", uint32_t(type), message.view());
}

void device_lost(wgpu::StringView message) {
  // Reached for losses other than our own Destroy, which the callback in request_device filters
  // out. The same rule applies as for errors: fatal once running, a warning during set-up or
  // teardown.
  if (g_initialized.load(std::memory_order_acquire)) Log.fatal("Device lost: {}", message.view());
  Log.warn("Device lost: {}", message.view());
}

}  // namespace detail

}  // namespace zezedo::webgpu

void zezedo_enable_vsync(bool enabled) {
  // The flag is stored before the present side is told, so a mode chosen through vsync_enabled
  // from then on already sees the new value.
  zezedo::webgpu::g_vsyncEnabled.store(enabled, std::memory_order_release);
  zezedo::gfx::present::set_vsync(enabled);
}
