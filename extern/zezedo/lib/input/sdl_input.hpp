#pragma once
// SDL events into the router's input events, one router source per SDL
// gamepad, the router's pointer mode on the system cursor, and SDL's text
// input as the router's text back end.
#include <cstdint>

#include "platform/sdl/events.h"
#include "zezedo/lib/input/router.hpp"

namespace zezedo::input::sdl {

// Key, text, mouse, gamepad axis/button/sensor, finger and sensor events.
bool is_routed_event(const sdl3::Event& event);
void dispatch(const sdl3::Event& event);
// After the gamepad table opened a new gamepad: its source, with the
// buttons and sticks it holds already.
InputSource gamepad_added(uint32_t instance);
// Before the gamepad table closes it.
void gamepad_removed(uint32_t instance);
void gamepad_remapped(uint32_t instance);
// Once per event poll, after reconcile: shows, hides or captures the cursor.
void update_cursor();
// Once the window exists: SDL's text input becomes the router's back end.
void initialize_text_input();

// Cursor rules: visible in mode 1, and in mode 2 for 2 s after the last
// real mouse event; relative in mode 4; other modes hide it.
constexpr uint64_t kAutoHideNs = 2'000'000'000;

}  // namespace zezedo::input::sdl
