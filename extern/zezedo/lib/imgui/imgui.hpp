#pragma once
// Dear ImGui inside the layer: the context with the layer's file places,
// one ImGui frame per game frame frozen into draw data that outlives it,
// drawing on the render worker, the input layer and IME area, and RGBA
// images as ImGui textures.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "webgpu/webgpu.h"
#include "zezedo/lib/input/router.hpp"
#include "zezedo/zezedo.h"

struct ImDrawData;

namespace zezedo::imgui {

// A frozen frame: private copies of every draw list and a reference to
// every texture view its commands use, shared until the last copy goes.
struct DrawData {
  struct Impl;
  const ImDrawData* data = nullptr;
  std::shared_ptr<const Impl> impl;
  explicit operator bool() const { return data != nullptr; }
};

bool create_context();
bool is_initialized();
void initialize();
void shutdown();

void new_frame(const ZezedoWindowSize& size);
DrawData freeze();
// Inside the presentation's ImGui pass, on the render worker.
void render(const wgpu::RenderPassEncoder& pass, const DrawData& data);

// A touch screen's pointer, for the SDL2 back end of ImGui 1.86 that reads
// the mouse alone. States wait in a queue (at most 64; more are refused
// with one line) and go in after the back end's own reading, one button
// change a frame, so even a tap shorter than a frame is a click. `gone`
// takes the pointer away (the mouse is ImGui's again from the next frame).
void queue_pointer(float x, float y, bool down);
void queue_pointer_gone();

void set_cursor_managed(bool managed);
// An RGBA8 image as an ImGui texture identity; uploaded on the render worker.
void* add_texture(uint32_t width, uint32_t height, const uint8_t* rgba);

// The upload of add_texture: rows padded to 256 bytes.
struct UploadLayout {
  uint32_t rowBytes = 0;
  uint32_t paddedRowBytes = 0;
  uint64_t bufferBytes = 0;
};
UploadLayout upload_layout(uint32_t width, uint32_t height);
// The textures add_texture made, kept until shutdown.
const std::vector<wgpu::Texture>& textures();

void initialize_input();
void shutdown_input();
// The "zezedo.imgui" layer's callbacks.
bool input_layer_event(const input::InputEvent& event, void* user);
bool input_layer_captures(const input::InputSource& source, void* user);

// Where ImGui's settings and log go.
const std::string& settings_path();
const std::string& log_path();
// Saves ImGui's settings now when they changed.
void save_settings();

}  // namespace zezedo::imgui
