// The touch controls' side of the event pump and of the input poll.
#include <cstdlib>

#include "gfx/neighbours.h"
#include "input/hotkeys.h"
#include "input/input.h"
#include "input/neighbours.h"
#include "menu/menu.h"
#include "menu/touch/play.h"
#include "platform/sdl/events.h"
#include "platform/sdl/timer.h"
#include "platform/sdl/video.h"
#include "runtime/base/log.h"
#include "runtime/settings/settings.h"
#include "zezedo/lib/input/pad/controls.hpp"
#include "zezedo/zezedo.h"

namespace rt::gfx {

namespace {

constexpr u32 kScancodeAcBack = 270;

bool s_init = false, s_forced = false, s_visible = false;

void init() {
  if (s_init) return;
  s_init = true;
  s_forced = s_visible = envFlag("J5_TOUCH");
}

struct Size {
  f32 w = 0, h = 0;
};

Size windowSize() {
  int w = 0, h = 0;
  if (sdl3::Window* win = zezedo_get_window()) sdl3::GetWindowSize(win, &w, &h);
  return {f32(w), f32(h)};
}

bool inPlay() { return s_forced && settings::get().touch_controls && s_visible; }

void openMenuByTouch() {
  sdl3::Event e{};
  e.type = sdl3::EVENT_KEY_DOWN;
  e.key.scancode = kScancodeAcBack;
  e.key.down = true;
  menuEvent(&e);
}

void touchApplyPads(zezedo::pad::PADStatus pads[4]) {
  init();
  if (!inPlay() || menuOpen()) return;
  const Size s = windowSize();
  const auto& places = placeAll(s.w, s.h);
  std::vector<int> holds;
  touch::applyFingers(places, pads[0], sdl3::GetTicksNS(), &holds);
  for (const int c : holds) {
    logf("input", "touch: %s held", c == 13 ? "SAVE" : "LOAD");
    hotkeys::run(c == 13 ? 0 : 1);
  }
}

}  // namespace

void touchRegister() { input::neighbours().touchApply = touchApplyPads; }

void touchEvent(const void* event) {
  if (!event) return;
  init();
  const auto& e = *static_cast<const sdl3::Event*>(event);
  // SDL2 has no cancelled touches: losing the window's focus ends them all,
  // so no button stays held past an overlay or a switch of windows.
  if (e.type == sdl3::EVENT_WINDOW_FOCUS_LOST) {
    touch::dropFingers();
    return;
  }
  const bool finger = e.type == sdl3::EVENT_FINGER_DOWN || e.type == sdl3::EVENT_FINGER_UP ||
                      e.type == sdl3::EVENT_FINGER_MOTION || e.type == sdl3::EVENT_FINGER_CANCELED;
  if (!finger) return;
  if (menuOpen()) {
    // The open menu takes the fingers (its touch handling is the menu's).
    touch::dropFingers();
    return;
  }
  if (!s_forced || !settings::get().touch_controls) return;
  const Size s = windowSize();
  const auto& places = placeAll(s.w, s.h);
  const f32 x = e.tfinger.x * s.w, y = e.tfinger.y * s.h;
  const u64 id = u64(e.tfinger.fingerID);
  switch (e.type) {
    case sdl3::EVENT_FINGER_DOWN: {
      s_visible = true;
      const int c = touch::fingerDown(places, s.w, s.h, id, x, y, sdl3::GetTicksNS());
      if (c == 11) input::tallcomPress();
      if (c == 12) input::pausePress();
      if (c == 15) openMenuByTouch();
      break;
    }
    case sdl3::EVENT_FINGER_MOTION:
      touch::fingerMotion(places, id, x, y);
      break;
    default:
      touch::fingerUp(id, e.type == sdl3::EVENT_FINGER_CANCELED);
      break;
  }
}

}  // namespace rt::gfx
