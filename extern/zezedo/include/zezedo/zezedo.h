#pragma once
// zezedo's outside face: the plain records the port fills and reads.

#include <cstdint>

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
