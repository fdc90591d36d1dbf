#pragma once
// Present targets: WebGPU surfaces registered under a 64-bit handle with
// what it takes to configure them and put a picture on them. Producers take
// snapshots and record requests; the render worker submits them.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "webgpu/webgpu.h"
#include "zezedo/lib/imgui/imgui.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"
#include "zezedo/zezedo.h"

namespace zezedo::gfx {

using TargetHandle = uint64_t;

struct PresentTargetDesc {
  const char* label = nullptr;
  wgpu::Surface surface;
  uint32_t width = 0;
  uint32_t height = 0;
  float scale = 1.0f;
  uint64_t usage = uint64_t(wgpu::TextureUsage::RenderAttachment);
  uint32_t preferredFormat = 0;
  uint32_t preferredAlphaMode = 0;
  bool vsync = true;
};

enum class TargetStatus : uint8_t { None = 0, Presented = 1, Skipped = 2, Lost = 3, Error = 4 };

TargetHandle create_present_target(PresentTargetDesc&& desc);
void destroy_present_target(TargetHandle handle);
uint8_t present_target_status(TargetHandle handle);
void resize_present_target(TargetHandle handle, uint32_t pixelWidth, uint32_t pixelHeight, float scale);
bool set_xfb_target(TargetHandle handle);
TargetHandle xfb_target();

// The size rule: window units from a pixel size and a scale, a scale that
// is not positive and finite counting as 1.
ZezedoWindowSize present_size(uint32_t pixelWidth, uint32_t pixelHeight, float scale);

}  // namespace zezedo::gfx

namespace zezedo::gfx::present {

struct TargetState {
  std::mutex surfaceMutex;
  std::mutex sizeMutex;
  wgpu::Surface surface;
  std::atomic<uintptr_t> surfaceIdentity{0};
  std::string name;
  std::vector<wgpu::TextureFormat> formats;
  std::vector<wgpu::PresentMode> presentModes;
  ZezedoWindowSize size{};
  uint32_t format = 0;
  uint32_t alphaMode = 0;
  uint64_t usage = uint64_t(wgpu::TextureUsage::RenderAttachment);
  wgpu::SurfaceConfiguration configuration;
  uint64_t pendingWork = 0;
  std::atomic<uint64_t> surfaceGeneration{1};
  std::atomic<bool> retired{false};
  uint64_t configGeneration = 1;
  uint64_t configuredGeneration = 0;
  bool needsReconfigure = true;
  std::atomic<bool> vsync{true};
  std::atomic<bool> sdlTarget{false};
  std::atomic<uint8_t> status{0};
  // Keeps alive the device the configuration points at.
  wgpu::Device configuredDevice;
};

struct TargetSnapshot {
  std::shared_ptr<TargetState> target;
  TargetHandle handle = 0;
  uint64_t surfaceGeneration = 0;
  uint64_t configGeneration = 0;
  ZezedoWindowSize size{};
  uint32_t format = 0;
  uint32_t presentMode = 0;
  uint32_t alphaMode = 0;
  uint64_t usage = 0;
  bool sdlTarget = false;
};

struct Request {
  std::shared_ptr<TargetState> target;
  TargetHandle handle = 0;
  uint64_t surfaceGeneration = 0;
  uint64_t configGeneration = 0;
  ZezedoWindowSize size{};
  uint32_t format = 0;
  uint32_t presentMode = 0;
  uint32_t alphaMode = 0;
  uint64_t usage = 0;
  bool sdlTarget = false;
  webgpu::TextureWithSampler source;
  webgpu::Viewport viewport;
  wgpu::BindGroup overlay;
  bool overlayOver = false;
  bool main = false;
  imgui::DrawData imgui;

  static Request from(const TargetSnapshot& snapshot);
};

bool is_sdl_xfb();
TargetSnapshot snapshot(TargetHandle handle, bool useEfbFormat);
void submit(const Request& request);
void set_vsync(bool enabled);
void resize_sdl_target(TargetHandle handle, uint32_t windowWidth, uint32_t windowHeight, uint32_t pixelWidth,
                       uint32_t pixelHeight, float scale);
bool bind_xfb_surface(wgpu::Surface&& surface, const ZezedoSurfaceDesc& desc);
bool replace_xfb_surface(const ZezedoSurfaceDesc& desc);
bool ensure_sdl_target();
void release_sdl_surfaces(const char* reason);
void shutdown();

// The target behind a handle, for whoever inspects it (tests, overlays).
std::shared_ptr<TargetState> find(TargetHandle handle);

}  // namespace zezedo::gfx::present
