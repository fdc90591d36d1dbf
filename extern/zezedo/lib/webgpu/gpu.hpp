#pragma once
// The one WebGPU device of the process and the facts about it that the rest
// of the layer reads: device, queue, adapter, optional features, the EFB
// colour format and the graphics configuration. Written only by initialize
// and shutdown, on the main thread, before and after the workers exist.
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "webgpu/webgpu.h"
#include "zezedo/device.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/zezedo.h"

namespace zezedo::webgpu {

struct GraphicsConfig {
  wgpu::TextureFormat depthFormat = wgpu::TextureFormat::Depth32Float;
  uint32_t msaaSamples = 1;
  uint16_t textureAnisotropy = 16;
  bool normalBuffer = false;
};

extern wgpu::Adapter g_adapter;
extern wgpu::AdapterInfo g_adapterInfo;
extern wgpu::BackendType g_backendType;
extern bool g_hasCoreFeatures;
extern bool g_dualSourceBlendingSupported;
// g_bcTexturesSupported, g_textureComponentSwizzleSupported and
// g_astcTexturesSupported live in device_caps.hpp, so the texture decoders need not link the device.
extern wgpu::TextureFormat g_efbFormat;
extern GraphicsConfig g_graphicsConfig;
extern std::atomic<bool> g_vsyncEnabled;
extern std::atomic<bool> g_initialized;

// One attempt on one back end; false makes the caller try its next one.
bool initialize(ZezedoBackend backend, bool allowCpuAdapter);
void shutdown();

wgpu::PresentMode select_present_mode(std::span<const wgpu::PresentMode> modes, bool vsync);
wgpu::PresentMode select_present_mode(const wgpu::SurfaceCapabilities& caps, bool vsync);
wgpu::PresentMode select_present_mode(const wgpu::SurfaceCapabilities& caps);
bool vsync_enabled();

namespace detail {

// The pieces of the set-up that depend only on what the adapter offers,
// apart so they can be checked against adapters we do not have.
struct RequiredLimits {
  wgpu::Limits limits;
  wgpu::CompatibilityModeLimits compat;
};
RequiredLimits required_limits(const wgpu::Limits& supported);

struct FeatureFlags {
  bool core = false, bc = false, astc = false, dualSource = false, swizzle = false;
};
// The wanted features the adapter lists, in the adapter's order.
std::vector<wgpu::FeatureName> required_features(std::span<const wgpu::FeatureName> supported, FeatureFlags& flags);
// BGRA8Unorm or RGBA8Unorm, whichever the surface lists first; Undefined when neither.
wgpu::TextureFormat choose_efb_format(std::span<const wgpu::TextureFormat> formats);
// A CPU adapter is refused for a back end that was named, unless allowed.
bool refuse_cpu_adapter(bool explicitBackend, wgpu::AdapterType type, bool allowCpuAdapter);
wgpu::BackendType backend_type(ZezedoBackend backend);

// What Dawn would call back; the layer's callbacks forward here.
void wgpu_log(wgpu::LoggingType type, wgpu::StringView message);
void uncaptured_error(wgpu::ErrorType type, wgpu::StringView message);
void device_lost(wgpu::StringView message);

}  // namespace detail

}  // namespace zezedo::webgpu
