#pragma once
// zezedo's outside face: the plain records the port fills and reads.

#include <cstdint>

#include "platform/sdl/events.h"
#include "platform/sdl/video.h"

enum ZezedoLogLevel : uint32_t {
  ZEZEDO_LOG_DEBUG = 0,
  ZEZEDO_LOG_INFO = 1,
  ZEZEDO_LOG_WARNING = 2,
  ZEZEDO_LOG_ERROR = 3,
  ZEZEDO_LOG_FATAL = 4,
};

enum ZezedoBackend : uint32_t {
  ZEZEDO_BACKEND_AUTO = 0,
  ZEZEDO_BACKEND_D3D11 = 1,
  ZEZEDO_BACKEND_D3D12 = 2,
  ZEZEDO_BACKEND_METAL = 3,
  ZEZEDO_BACKEND_VULKAN = 4,
  ZEZEDO_BACKEND_OPENGL = 5,
  ZEZEDO_BACKEND_OPENGLES = 6,
  ZEZEDO_BACKEND_WEBGPU = 7,
  ZEZEDO_BACKEND_NULL = 8,
};

// The filter that scales the picture for presentation.
enum ZezedoSampler : uint32_t {
  ZEZEDO_SAMPLER_BILINEAR = 0,
  ZEZEDO_SAMPLER_AREA = 1,
};

enum ZezedoSurfaceType : uint32_t {
  ZEZEDO_SURFACE_SDL_WINDOW = 0,
  ZEZEDO_SURFACE_METAL_LAYER = 2,
  ZEZEDO_SURFACE_NATIVE_VIEW = 3,
  ZEZEDO_SURFACE_HEADLESS = 7,
};

struct ZezedoSurfaceDesc {
  ZezedoSurfaceType type;
  uint32_t width;
  uint32_t height;
  float scale;
  void* nativeHandle;
};

struct ZezedoWindowSize {
  uint32_t width;
  uint32_t height;
  uint32_t fbWidth;
  uint32_t fbHeight;
  uint32_t nativeFbWidth;
  uint32_t nativeFbHeight;
  float scale;
};

// The message need not end in a zero byte.
typedef void (*ZezedoLogCallback)(ZezedoLogLevel level, const char* module, const char* message,
                                  uint32_t length);
typedef void (*ZezedoImGuiInitCallback)(const ZezedoWindowSize* size);

struct ZezedoInitParams {
  const char* appName;
  const char* configPath;
  const char* cachePath;
  const char* basePath;
  ZezedoBackend desiredBackend;
  uint32_t msaa;
  uint16_t maxTextureAnisotropy;
  bool vsync;
  bool startFullscreen;
  bool allowJoystickBackgroundEvents;
  bool pauseOnFocusLost;
  bool dumpTextures;
  bool allowCpuAdapter;
  bool xfbEmulation;
  int32_t windowPosX;
  int32_t windowPosY;
  uint32_t windowWidth;
  uint32_t windowHeight;
  const uint8_t* iconRgba;
  uint32_t iconWidth;
  uint32_t iconHeight;
  ZezedoLogCallback logCallback;
  ZezedoLogLevel logLevel;
  ZezedoImGuiInitCallback imGuiInitCallback;
  uint32_t fifoMode;
  ZezedoSurfaceDesc surface;
};

struct ZezedoInitResult {
  ZezedoBackend backend;
  const char* configPath;
  const char* cachePath;
  sdl3::Window* window;  // null unless the surface is ZEZEDO_SURFACE_SDL_WINDOW
  ZezedoWindowSize windowSize;
};

enum ZezedoEventType : uint32_t {
  ZEZEDO_EVENT_NONE = 0,  // ends the list
  ZEZEDO_EVENT_QUIT = 1,
  ZEZEDO_EVENT_SDL = 2,
  ZEZEDO_EVENT_WINDOW_MOVED = 3,
  ZEZEDO_EVENT_WINDOW_RESIZED = 4,
  ZEZEDO_EVENT_CONTROLLER_ADDED = 5,
  ZEZEDO_EVENT_CONTROLLER_REMOVED = 6,
  ZEZEDO_EVENT_PAUSED = 7,
  ZEZEDO_EVENT_UNPAUSED = 8,
  ZEZEDO_EVENT_DISPLAY_SCALE_CHANGED = 9,
};

struct ZezedoWindowPos {
  int32_t x;
  int32_t y;
};

struct ZezedoEvent {
  uint32_t type;
  union {
    // Drop texts point at copies that last until the next zezedo_update.
    sdl3::Event sdl;
    ZezedoWindowPos windowPos;
    ZezedoWindowSize windowSize;
    // An added gamepad's instance id, all ones when it was not opened.
    uint32_t controller;
  };
};

// Once, on the thread that will call everything else. Failures end the
// program with a fatal line; argc and argv are not used.
ZezedoInitResult zezedo_initialize(int argc, char** argv, const ZezedoInitParams* params);
// This frame's events, ended by ZEZEDO_EVENT_NONE; valid until the next call.
const ZezedoEvent* zezedo_update();
// False: the frame is skipped and zezedo_end_frame is not called.
bool zezedo_begin_frame();
void zezedo_end_frame();
void zezedo_shutdown();

sdl3::Window* zezedo_get_window();
ZezedoWindowSize zezedo_get_window_size();
// External and headless surfaces only; an SDL window is resized through
// the VI window calls.
void zezedo_set_surface_size(uint32_t width, uint32_t height, float scale);
// Null switches to headless.
bool zezedo_set_surface(const ZezedoSurfaceDesc* desc);
ZezedoBackend zezedo_get_backend();
const ZezedoBackend* zezedo_get_available_backends(uint64_t* count);
void zezedo_set_log_level(ZezedoLogLevel level);
void zezedo_set_pause_on_focus_lost(bool pause);
void zezedo_set_background_input(bool allow);
void zezedo_set_timescale(float scale);
float zezedo_get_timescale();
void zezedo_enable_vsync(bool enabled);
void zezedo_set_resampler(ZezedoSampler sampler);

// Counters of the frame pipeline. The per-frame fields hold the last
// completed frame and may mix two frames' values while they change.
struct ZezedoFrameStats {
  uint32_t queuedPipelines;
  uint32_t createdPipelines;
  uint32_t draws;
  uint32_t mergedDraws;
  uint32_t vertexBytes;
  uint32_t uniformBytes;
  uint32_t indexBytes;
  uint32_t storageBytes;
  uint32_t textureUploadBytes;
  uint32_t skippedDraws;
  uint32_t uberDraws;
};

// Never null; the record lives for the whole run.
const ZezedoFrameStats* zezedo_get_stats();
// Presents per second over the last second.
float zezedo_get_fps();
// An RGBA8 image (width × 4 bytes a row) as an ImGui texture identity;
// null without an ImGui context or device.
void* zezedo_imgui_add_texture(uint32_t width, uint32_t height, const uint8_t* rgba);
