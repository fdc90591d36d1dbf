#pragma once
// Our Dear ImGui renderer back end on the WebGPU layer, and the SDL2
// platform back end's entry points. The renderer's calls are made under
// the integration's renderer mutex.
#include <imgui.h>

#include "platform/sdl/events.h"
#include "platform/sdl/video.h"
#include "webgpu/webgpu.h"

namespace zezedo::imgui {

namespace renderer {
// Frames whose vertex and index buffers are kept apart, so a frame still
// being drawn never has its buffers rewritten.
constexpr int FramesInFlight = 3;

void initialize(const wgpu::Device& device, wgpu::TextureFormat format);
void shutdown();
// The pipeline and the font atlas texture.
void create_device_objects();
void render(const wgpu::RenderPassEncoder& pass, const ImDrawData& data);
// Texture identities are the views' own handles; the registry keeps them.
ImTextureID register_view(const wgpu::TextureView& view);
wgpu::TextureView view_of(ImTextureID id);
}  // namespace renderer

bool platform_init(sdl3::Window* window);
void platform_new_frame();
void platform_shutdown();
void platform_process_event(const sdl3::Event& event);

}  // namespace zezedo::imgui
