#pragma once
// Pixel surfaces, as far as window icons and software drawing need them.
#include "platform/sdl/stdinc.h"

namespace sdl3 {

// SDL3's numbering, which is SDL2's for these.
enum PixelFormat : Uint32 {
  PIXELFORMAT_UNKNOWN = 0,
  PIXELFORMAT_ARGB8888 = 0x16362004u,
  PIXELFORMAT_RGBA8888 = 0x16462004u,
  PIXELFORMAT_ABGR8888 = 0x16762004u,
  PIXELFORMAT_BGRA8888 = 0x16862004u,
  // Bytes R, G, B, A in memory on this little-endian host.
  PIXELFORMAT_RGBA32 = PIXELFORMAT_ABGR8888,
};

struct Surface {
  Uint32 flags;
  PixelFormat format;
  int w, h;
  int pitch;
  void* pixels;
  int refcount;
  void* reserved;  // the SDL2 surface underneath
};

// The pixels stay the caller's and must outlive the surface.
Surface* CreateSurfaceFrom(int width, int height, PixelFormat format, void* pixels, int pitch);
void DestroySurface(Surface* surface);

}  // namespace sdl3
