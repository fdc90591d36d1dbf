#pragma once
// WebGPU surfaces for each kind of surface description. The SDL window's
// source is made once per window and kept on the window's properties.
#include <memory>

#include "platform/sdl/video.h"
#include "webgpu/webgpu.h"
#include "zezedo/zezedo.h"

namespace zezedo::webgpu {

// Null for host-owned Metal layers and views (none on this platform),
// headless descriptions and unknown types.
wgpu::Surface create_surface(const wgpu::Instance& instance, const ZezedoSurfaceDesc& desc, const char* label);
wgpu::Surface create_window_surface(const wgpu::Instance& instance, sdl3::Window* window, const char* label);

namespace utils {
// Empty on failure.
std::shared_ptr<wgpu::SurfaceSourceSDLWindow> SetupWindowAndGetSurfaceDescriptor(sdl3::Window* window);
}  // namespace utils

}  // namespace zezedo::webgpu
