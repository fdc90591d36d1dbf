#pragma once
// The SDL side of the display: sub-systems and hints, the one window (none
// for host-owned or headless surfaces), the event pump with its pause rule,
// size bookkeeping and the window operations behind VI's window calls.
#include <cstdint>

#include "platform/sdl/events.h"
#include "platform/sdl/render.h"
#include "platform/sdl/video.h"
#include "webgpu/webgpu.h"
#include "zezedo/zezedo.h"

namespace zezedo::window {

enum class CustomEvent : uint32_t {
  FrameBufferChange = 0,
  SurfaceWakeUp = 1,
};

// Taken around surface use; surfaces here need no lock.
class SurfaceLock {
 public:
  explicit SurfaceLock(bool /*wanted*/) {}
};

bool initialize();
bool initialize_event_watch();
bool create_window(ZezedoBackend backend);
bool create_renderer();
void show_window();
void destroy_window();
void shutdown();

const ZezedoEvent* poll_events();
// False, with SDL's error text set, when the event was not queued.
bool push_custom_event(CustomEvent event);
void queue_size_events(const ZezedoWindowSize& before, const ZezedoWindowSize& after);
void notify_frame_buffer_change();
void set_background_input(bool allow);

ZezedoWindowSize get_window_size();
ZezedoWindowSize refresh_window_size();
bool prepare_frame();
bool is_presentable();
bool is_paused();
void set_surface_ready(bool ready);
ZezedoSurfaceType surface_type();
void set_surface_type(ZezedoSurfaceType type);
sdl3::Window* get_sdl_window();
sdl3::Renderer* get_sdl_renderer();

void set_title(const char* title);
void set_fullscreen(bool fullscreen);
bool get_fullscreen();
void set_window_size(uint32_t width, uint32_t height);
void set_window_position(int32_t x, int32_t y);
void center_window();

// The EFB's internal-resolution scale, display aspect and fit-to-window
// flag; each announces a frame-buffer change when its value changed.
void set_frame_buffer_scale(float scale);
void set_frame_buffer_display_aspect(float aspect);
void set_frame_buffer_aspect_fit(bool fit);
bool frame_buffer_aspect_fit();

wgpu::Surface create_sdl_surface(const wgpu::Instance& instance, const char* label);

}  // namespace zezedo::window
