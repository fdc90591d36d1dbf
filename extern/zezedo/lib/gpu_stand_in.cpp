/*
 * Brings up WebGPU in stages, instance, optional window surface, adapter, then device, and
 * publishes the results in the webgpu globals. The handles are collected in a local record that
 * replaces the shared state only once a device exists, so a failed start leaves both the state and
 * the globals empty. Later calls swap the surface or answer queries from that shared state.
 * Tearing down clears the globals and the state together, and every start does this first.
 */
#include "gpu_stand_in.hpp"

#include <mutex>
#include <string>

#include "logging.hpp"
#include "surface.hpp"
#include "webgpu/device_globals.hpp"
#include "window.hpp"

namespace zezedo::gpu {
namespace {

constexpr Module Log{"zezedo::gpu"};

struct State {
  wgpu::Instance instance;
  wgpu::Surface surface;
  wgpu::Adapter adapter;
  wgpu::Device device;
  ZezedoBackend backend = ZEZEDO_BACKEND_AUTO;
};
State g_state;

// AUTO has no case of its own and falls to Undefined, which leaves the choice of backend to
// WebGPU.
wgpu::BackendType backend_type(ZezedoBackend backend) {
  switch (backend) {
    case ZEZEDO_BACKEND_D3D11: return wgpu::BackendType::D3D11;
    case ZEZEDO_BACKEND_D3D12: return wgpu::BackendType::D3D12;
    case ZEZEDO_BACKEND_METAL: return wgpu::BackendType::Metal;
    case ZEZEDO_BACKEND_VULKAN: return wgpu::BackendType::Vulkan;
    case ZEZEDO_BACKEND_OPENGL: return wgpu::BackendType::OpenGL;
    case ZEZEDO_BACKEND_OPENGLES: return wgpu::BackendType::OpenGLES;
    case ZEZEDO_BACKEND_WEBGPU: return wgpu::BackendType::WebGPU;
    case ZEZEDO_BACKEND_NULL: return wgpu::BackendType::Null;
    default: return wgpu::BackendType::Undefined;
  }
}

void note_stand_in() {
  static std::once_flag once;
  std::call_once(once, [] {
    Log.warn("Device set-up stand-in: an adapter and a device only; no limits, features, error scopes, blob "
             "cache or surface configuration, and no frames are recorded or presented");
  });
}

}  // namespace

bool initialize(ZezedoBackend backend, bool allowCpuAdapter) {
  note_stand_in();
  shutdown();
  // Each early return below destroys whatever this holds so far, so no failure path needs clean-up
  // of its own.
  State s;
  // Adapter and device requests are waited for without a time limit.
  wgpu::InstanceFeatureName timed = wgpu::InstanceFeatureName::TimedWaitAny;
  wgpu::InstanceDescriptor id{nullptr, 1, &timed};
  s.instance = wgpu::CreateInstance(&id);
  if (!s.instance) return false;
  if (g_config.surface.type != ZEZEDO_SURFACE_HEADLESS) {
    s.surface = webgpu::create_surface(s.instance, g_config.surface, "Primary XFB");
    // A Null device draws nothing into a window; the window then has an
    // SDL renderer instead of a surface.
    if (!s.surface && backend != ZEZEDO_BACKEND_NULL) {
      Log.error("No surface for surface type {}", uint32_t(g_config.surface.type));
      return false;
    }
  }
  wgpu::RequestAdapterOptions options;
  options.backendType = backend_type(backend);
  options.featureLevel = wgpu::FeatureLevel::Core;
  // The surface has to exist before this request, so that the adapter chosen can present to it.
  if (s.surface && backend != ZEZEDO_BACKEND_NULL) options.compatibleSurface = &s.surface;
  std::string why;
  // With WaitAnyOnly the callback runs inside this WaitAny, so capturing locals by reference is
  // sound. The status is not looked at: a null adapter means failure, and the message is kept for
  // the log.
  s.instance.WaitAny(s.instance.RequestAdapter(&options, wgpu::CallbackMode::WaitAnyOnly,
                                               [&](wgpu::RequestAdapterStatus, wgpu::Adapter a, wgpu::StringView m) {
                                                 s.adapter = a;
                                                 why = std::string(m.view());
                                               }),
                     UINT64_MAX);
  if (!s.adapter) {
    Log.info("No {} adapter: {}", wgpu::ToString(options.backendType), why);
    return false;
  }
  wgpu::AdapterInfo info;
  s.adapter.GetInfo(&info);
  // A software adapter is refused even when its backend was asked for by name; only a Null request
  // is exempt.
  if (info.adapterType == wgpu::AdapterType::CPU && !allowCpuAdapter && backend != ZEZEDO_BACKEND_NULL) {
    Log.info("Skipping the software adapter \"{}\": CPU adapters are not allowed", info.device.view());
    return false;
  }
  wgpu::DeviceDescriptor dd;
  s.instance.WaitAny(s.adapter.RequestDevice(&dd, wgpu::CallbackMode::WaitAnyOnly,
                                             [&](wgpu::RequestDeviceStatus, wgpu::Device d, wgpu::StringView m) {
                                               s.device = d;
                                               why = std::string(m.view());
                                             }),
                     UINT64_MAX);
  if (!s.device) {
    Log.error("No device on \"{}\": {}", info.device.view(), why);
    return false;
  }
  Log.info("Using {} adapter \"{}\"", wgpu::ToString(info.backendType), info.device.view());
  s.backend = backend;
  g_state = std::move(s);
  // Read from g_state, because the move above has emptied s.
  webgpu::g_instance = g_state.instance;
  webgpu::g_device = g_state.device;
  webgpu::g_queue = g_state.device.GetQueue();
  // This is the backend actually obtained, while g_state.backend keeps the one requested: after an
  // AUTO start that got Vulkan, this says Vulkan and backend() still says AUTO.
  webgpu::g_backendType = info.backendType;
  return true;
}

void shutdown() {
  webgpu::g_queue = nullptr;
  webgpu::g_device = nullptr;
  webgpu::g_instance = nullptr;
  webgpu::g_backendType = wgpu::BackendType::Undefined;
  // Also puts the backend back to AUTO, so window_target_ready() is false after a Null run ends.
  g_state = State{};
}

bool has_device() { return bool(g_state.device); }

ZezedoBackend backend() { return g_state.backend; }

// Needs an instance from an earlier successful initialize. The adapter and device stay as they
// are, and if creation fails the old surface stays in place.
bool replace_surface(const ZezedoSurfaceDesc& desc) {
  if (!g_state.instance) return false;
  if (desc.type == ZEZEDO_SURFACE_HEADLESS) {
    g_state.surface = wgpu::Surface();
    return true;
  }
  window::SurfaceLock lock(true);
  wgpu::Surface surface = webgpu::create_surface(g_state.instance, desc, "Primary XFB");
  if (!surface) return false;
  g_state.surface = surface;
  return true;
}

// A Null backend counts as ready without a surface, since initialize accepts a window that has
// none in that case.
bool window_target_ready() { return bool(g_state.surface) || g_state.backend == ZEZEDO_BACKEND_NULL; }

void release_window_surfaces(const char* reason) { Log.debug("Releasing the window's surfaces: {}", reason); }

}  // namespace zezedo::gpu
