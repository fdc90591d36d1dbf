#include "zezedo/lib/shell/surface.hpp"

#include "zezedo/lib/shell/window.hpp"

namespace zezedo::webgpu {
namespace {

// The window's GL surface source, kept with the window so every surface
// made for it (after a loss, a reconfiguration, a replacement) shares it.
constexpr const char* kSourceProperty = "zezedo.gl_surface_source";

void drop_source(void*, void* value) { delete static_cast<std::shared_ptr<wgpu::SurfaceSourceSDLWindow>*>(value); }

wgpu::Surface from_source(const wgpu::Instance& instance, const wgpu::ChainedStruct* source, const char* label) {
  wgpu::SurfaceDescriptor desc;
  desc.nextInChain = source;
  desc.label = wgpu::StringView(label);
  return instance.CreateSurface(&desc);
}

}  // namespace

namespace utils {

std::shared_ptr<wgpu::SurfaceSourceSDLWindow> SetupWindowAndGetSurfaceDescriptor(sdl3::Window* window) {
  const sdl3::PropertiesID props = sdl3::GetWindowProperties(window);
  if (!props) return {};
  if (auto* kept = static_cast<std::shared_ptr<wgpu::SurfaceSourceSDLWindow>*>(
          sdl3::GetPointerProperty(props, kSourceProperty, nullptr)))
    return *kept;
  auto source = std::make_shared<wgpu::SurfaceSourceSDLWindow>();
  source->window = window;  // the layer's window is SDL2's
  auto* kept = new std::shared_ptr<wgpu::SurfaceSourceSDLWindow>(source);
  if (!sdl3::SetPointerPropertyWithCleanup(props, kSourceProperty, kept, drop_source, nullptr)) return {};
  return source;
}

}  // namespace utils

wgpu::Surface create_window_surface(const wgpu::Instance& instance, sdl3::Window* window, const char* label) {
  if (!instance || !window) return {};
  auto source = utils::SetupWindowAndGetSurfaceDescriptor(window);
  if (!source) return {};
  return from_source(instance, source.get(), label);
}

wgpu::Surface create_surface(const wgpu::Instance& instance, const ZezedoSurfaceDesc& desc, const char* label) {
  if (!instance) return {};
  switch (desc.type) {
    case ZEZEDO_SURFACE_SDL_WINDOW: return window::create_sdl_surface(instance, label);
    // Metal layers and native views belong to macOS hosts.
    default: return {};
  }
}

}  // namespace zezedo::webgpu
