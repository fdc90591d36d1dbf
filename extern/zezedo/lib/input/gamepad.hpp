#pragma once
// The table of open SDL gamepads: what the input stack needs to know of
// each (GameCube adapter, USB ids, rumble and LED, cached rumble settings,
// a pending LED colour), lookups by instance and by player index, SDL's
// controller subsystems, the device rumble intensities and the last
// mouse-wheel deltas. Main thread only.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/sdl/input/gamepad.h"

namespace zezedo::gamepad {

struct GameController {
  sdl3::Gamepad* gamepad = nullptr;  // owned: closed on removal
  bool isGameCubeAdapter = false;    // vendor 0x057E, product 0x0337
  uint32_t index = 0;                // SDL joystick instance id
  bool hasRumble = true;
  uint16_t vid = 0, pid = 0;
  uint16_t rumbleIntensityLow = 0x7FFF, rumbleIntensityHigh = 0x7FFF;
  bool forceDeviceRumble = false;
  struct Color {
    uint8_t r = 255, g = 255, b = 255;
  } ledColor;
  bool ledPending = true;  // the colour still has to reach the pad
  bool hasRgbLed = false;
};

// By instance id. Its order is the PAD calls' controller order, stable
// while no controller comes or goes.
extern std::unordered_map<uint32_t, GameController> g_GameControllers;
// Set by the port assignment; run after every change of the table and
// before a player lookup.
extern void (*resolve_ports)();

constexpr uint32_t kNotOpened = 0xFFFFFFFF;

// Joystick, haptic, gamepad and sensor subsystems; fatal when SDL refuses.
void initialize();
void shutdown();

// The instance id of the opened gamepad, or kNotOpened.
uint32_t add_controller(uint32_t instance);
void remove_controller(uint32_t instance);
uint32_t controller_count();
GameController* get_controller_for_player(uint32_t player);
uint32_t get_instance_for_player(uint32_t player);  // 0 when none
int32_t player_index(uint32_t instance);            // -1 when unknown
void set_player_index(uint32_t instance, int32_t index);
bool is_gamecube(uint32_t instance);
bool controller_has_rumble(uint32_t instance);
std::string controller_name(uint32_t instance);
void controller_rumble(uint32_t instance, uint16_t low, uint16_t high, uint32_t duration_ms);

void get_device_rumble_intensity(uint16_t* low, uint16_t* high);
void set_device_rumble_intensity(uint16_t low, uint16_t high);
void set_mouse_scroll(float x, float y);
void get_mouse_scroll(float* x, float* y);

}  // namespace zezedo::gamepad
