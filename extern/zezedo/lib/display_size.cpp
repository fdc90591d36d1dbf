/*
 * Holds one size record behind a mutex, so a reader gets a complete record and not a mix of two
 * updates. Setters replace it whole, and getters return copies.
 */
#include "display_size.hpp"

#include <mutex>

#include "logging.hpp"

namespace zezedo::display_size {
namespace {

constexpr Module Log{"zezedo"};

std::mutex g_lock;
ZezedoWindowSize g_size{};

// Warns once per process, from whichever of the two setters runs first.
void note_stand_in() {
  static std::once_flag once;
  std::call_once(once, [] {
    Log.warn("Frame-buffer sizing stand-in: the frame buffer is the drawable's size; no EFB scale, aspect or "
             "sample count is applied yet");
  });
}

ZezedoWindowSize from_display(uint32_t width, uint32_t height, float scale) {
  // Written as a negated comparison so that NaN, like zero and negative scales, becomes 1.
  if (!(scale > 0.0f)) scale = 1.0f;
  return {width, height, width, height, width, height, scale};
}

}  // namespace

void initialize(const ZezedoSurfaceDesc& surface) {
  std::lock_guard g(g_lock);
  // An SDL window starts with all sizes zero until resolve stores measured ones; other surfaces
  // bring their sizes in the description.
  g_size = surface.type == ZEZEDO_SURFACE_SDL_WINDOW ? ZezedoWindowSize{}
                                                     : from_display(surface.width, surface.height, surface.scale);
}

void set_display_size(uint32_t width, uint32_t height, float scale) {
  note_stand_in();
  std::lock_guard g(g_lock);
  g_size = from_display(width, height, scale);
}

ZezedoWindowSize resolve(uint32_t width, uint32_t height, uint32_t pixelWidth, uint32_t pixelHeight, float scale) {
  note_stand_in();
  std::lock_guard g(g_lock);
  g_size = {width, height, pixelWidth, pixelHeight, pixelWidth, pixelHeight, scale};
  return g_size;
}

ZezedoWindowSize pending() {
  std::lock_guard g(g_lock);
  return g_size;
}

ZezedoWindowSize applied() { return pending(); }

}  // namespace zezedo::display_size

bool operator==(const ZezedoWindowSize& a, const ZezedoWindowSize& b) {
  // Scale is compared exactly, so even the smallest change makes two records differ.
  return a.width == b.width && a.height == b.height && a.fbWidth == b.fbWidth && a.fbHeight == b.fbHeight &&
         a.nativeFbWidth == b.nativeFbWidth && a.nativeFbHeight == b.nativeFbHeight && a.scale == b.scale;
}
