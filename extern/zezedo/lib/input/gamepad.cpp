/*
 * Keeps the table of open gamepads in step with SDL and answers lookups from it. add_controller
 * opens a pad and fills its entry, remove_controller closes the handle and erases the entry, and
 * both then run the port assignment hook, which may be unset. Calls by instance go through one
 * table search and do nothing, or return a neutral value, for an unknown id. The device rumble
 * intensities and the wheel deltas are plain stored values beside the table.
 */
#include "zezedo/lib/input/gamepad.hpp"

#include "platform/sdl/init.h"
#include "platform/sdl/properties.h"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/input/device.hpp"
#include "zezedo/lib/input/sdl_input.hpp"

namespace zezedo::gamepad {

std::unordered_map<uint32_t, GameController> g_GameControllers;
void (*resolve_ports)() = nullptr;

namespace {

constexpr Module Log{"zezedo::gamepad"};
constexpr sdl3::InitFlags kSubsystems = sdl3::INIT_JOYSTICK | sdl3::INIT_HAPTIC | sdl3::INIT_GAMEPAD | sdl3::INIT_SENSOR;
constexpr uint16_t kAppleVendor = 0x05AC, kAppleKeyboardProduct = 0x0003;
constexpr uint16_t kNintendoVendor = 0x057E, kGameCubeAdapterProduct = 0x0337;

uint16_t g_deviceLow = 0x8000, g_deviceHigh = 0x8000;
// Each set_mouse_scroll replaces these; deltas are not added up, and reading does not clear them.
float g_mouseX = 0, g_mouseY = 0;

// The pointer stays good while other controllers are added, since unordered_map does not move its
// elements, but not past the erasing of its own entry.
GameController* find(uint32_t instance) {
  auto it = g_GameControllers.find(instance);
  return it == g_GameControllers.end() ? nullptr : &it->second;
}

void run_resolve_ports() {
  if (resolve_ports) resolve_ports();
}

}  // namespace

void initialize() {
  if (!sdl3::InitSubSystem(kSubsystems)) Log.fatal("Failed to initialize SDL subsystems: {}", sdl3::GetError());
}

void shutdown() {
  // Motors are stopped first, while the handles are still open.
  for (auto& [instance, controller] : g_GameControllers)
    if (controller.hasRumble) controller_rumble(instance, 0, 0, 0);
  device::shutdown();
  // Quitting SDL's subsystems closes every gamepad under the table, so the
  // table lets go of them first: the sources go, the handles are closed,
  // and a later start finds no stale entries.
  for (auto& [instance, controller] : g_GameControllers) {
    input::sdl::gamepad_removed(instance);
    // Closed here rather than through remove_controller, which would erase the entry this loop
    // stands on and run the port assignment for each pad.
    sdl3::CloseGamepad(controller.gamepad);
  }
  g_GameControllers.clear();
  sdl3::QuitSubSystem(kSubsystems);
}

uint32_t add_controller(uint32_t instance) {
  sdl3::Gamepad* pad = sdl3::OpenGamepad(instance);
  if (!pad) return kNotOpened;
  const uint16_t vid = sdl3::GetGamepadVendor(pad), pid = sdl3::GetGamepadProduct(pad);
  // Some Apple keyboards' media keys present themselves as a game controller.
  if (vid == kAppleVendor && pid == kAppleKeyboardProduct) {
    // The pad must be opened before its ids can be read here, so a refused one has to be closed
    // again.
    sdl3::CloseGamepad(pad);
    return kNotOpened;
  }
  const sdl3::PropertiesID props = sdl3::GetGamepadProperties(pad);
  const uint32_t id = sdl3::GetJoystickID(sdl3::GetGamepadJoystick(pad));
  const char* name = sdl3::GetGamepadName(pad);
  const sdl3::GamepadType type = sdl3::GetGamepadType(pad);
  Log.info("Added controller '{}' (instance {}, vid {:04x}, pid {:04x}, type {})", name ? name : "unknown", id, vid,
           pid, int(type));
  // Creates an empty entry for a new id. Its null handle never equals the pad, so the extra close
  // below happens only for a pad already in the table.
  GameController& c = g_GameControllers[id];
  // Opened again (SDL hands out the same handle): one close is enough later.
  if (c.gamepad == pad) sdl3::CloseGamepad(pad);
  // A pad opened again starts from the defaults: cached rumble settings are lost and the LED
  // colour is pending once more.
  c = GameController{};
  c.gamepad = pad;
  c.isGameCubeAdapter = vid == kNintendoVendor && pid == kGameCubeAdapterProduct;
  c.index = id;
  // The fallbacks differ: without the property a pad counts as having rumble, but as having no RGB
  // LED.
  c.hasRumble = sdl3::GetBooleanProperty(props, sdl3::PROP_GAMEPAD_CAP_RUMBLE_BOOLEAN, true);
  c.vid = vid;
  c.pid = pid;
  c.hasRgbLed = sdl3::GetBooleanProperty(props, sdl3::PROP_GAMEPAD_CAP_RGB_LED_BOOLEAN, false);
  // Runs once the entry is complete, because the hook may look at the table.
  run_resolve_ports();
  return id;
}

void remove_controller(uint32_t instance) {
  GameController* c = find(instance);
  if (!c) return;
  // The name is read and logged before the close, as the string belongs to the open gamepad.
  const char* name = sdl3::GetGamepadName(c->gamepad);
  Log.info("Removed controller '{}' (instance {})", name ? name : "unknown", instance);
  sdl3::CloseGamepad(c->gamepad);
  g_GameControllers.erase(instance);
  run_resolve_ports();
}

uint32_t controller_count() { return uint32_t(g_GameControllers.size()); }

GameController* get_controller_for_player(uint32_t player) {
  // Brings player indices up to date before the search. If two pads share an index, the first in
  // table order wins.
  run_resolve_ports();
  for (auto& [instance, c] : g_GameControllers)
    if (sdl3::GetGamepadPlayerIndex(c.gamepad) == int(player)) return &c;
  return nullptr;
}

uint32_t get_instance_for_player(uint32_t player) {
  for (auto& [instance, c] : g_GameControllers)
    if (sdl3::GetGamepadPlayerIndex(c.gamepad) == int(player)) return instance;
  return 0;
}

int32_t player_index(uint32_t instance) {
  const GameController* c = find(instance);
  // SDL also gives -1 for a known pad with no player index, so -1 alone does not prove the
  // instance unknown.
  return c ? sdl3::GetGamepadPlayerIndex(c->gamepad) : -1;
}

void set_player_index(uint32_t instance, int32_t index) {
  if (const GameController* c = find(instance)) sdl3::SetGamepadPlayerIndex(c->gamepad, index);
}

bool is_gamecube(uint32_t instance) {
  const GameController* c = find(instance);
  return c && c->isGameCubeAdapter;
}

bool controller_has_rumble(uint32_t instance) {
  const GameController* c = find(instance);
  return c && c->hasRumble;
}

std::string controller_name(uint32_t instance) {
  const GameController* c = find(instance);
  const char* name = c ? sdl3::GetGamepadName(c->gamepad) : nullptr;
  // Copied into a string, so the result outlives the gamepad; an unknown instance and a nameless
  // pad both give an empty one.
  return name ? name : "";
}

// Two zero strengths stop a running rumble, which is how shutdown uses it.
void controller_rumble(uint32_t instance, uint16_t low, uint16_t high, uint32_t duration_ms) {
  if (const GameController* c = find(instance)) sdl3::RumbleGamepad(c->gamepad, low, high, duration_ms);
}

void get_device_rumble_intensity(uint16_t* low, uint16_t* high) {
  // Either pointer may be null when the caller wants one value only.
  if (low) *low = g_deviceLow;
  if (high) *high = g_deviceHigh;
}

void set_device_rumble_intensity(uint16_t low, uint16_t high) {
  g_deviceLow = low;
  g_deviceHigh = high;
}

void set_mouse_scroll(float x, float y) {
  g_mouseX = x;
  g_mouseY = y;
}

void get_mouse_scroll(float* x, float* y) {
  if (x) *x = g_mouseX;
  if (y) *y = g_mouseY;
}

}  // namespace zezedo::gamepad
