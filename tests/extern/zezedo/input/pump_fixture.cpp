#include "pump_fixture.h"

#include <cstdlib>

#include "child.h"
#include "zezedo/lib/core/internal.hpp"

namespace inputtest {
namespace {

std::vector<std::string> g_lines;

void capture(ZezedoLogLevel, const char* module, const char* message, uint32_t length) {
  g_lines.push_back(std::string(module) + ": " + std::string(message, length));
}

}  // namespace

VirtualPad::VirtualPad(uint16_t vendor, uint16_t product, const char* name, bool callbacks) : name_(name ? name : "") {
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  d.naxes = 6;
  d.nbuttons = 20;
  d.vendor_id = vendor;
  d.product_id = product;
  d.name = name ? name_.c_str() : nullptr;
  d.userdata = this;
  if (callbacks) {
    d.Rumble = onRumble;
    d.SetLED = onLed;
  }
  d.SetPlayerIndex = onPlayer;
  index_ = SDL_JoystickAttachVirtualEx(&d);
  if (index_ < 0) return;
  // The layer's ids are SDL2's plus one.
  instance_ = uint32_t(SDL_JoystickGetDeviceInstanceID(index_)) + 1;
  // The test's own handle, to set values; a virtual trigger rests at the
  // axis minimum.
  joystick_ = SDL_JoystickOpen(index_);
  SDL_JoystickSetVirtualAxis(joystick_, 4, SDL_JOYSTICK_AXIS_MIN);
  SDL_JoystickSetVirtualAxis(joystick_, 5, SDL_JOYSTICK_AXIS_MIN);
}

VirtualPad::~VirtualPad() { detach(); }

void VirtualPad::detach() {
  if (index_ < 0) return;
  if (joystick_) SDL_JoystickClose(joystick_);
  joystick_ = nullptr;
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (uint32_t(SDL_JoystickGetDeviceInstanceID(i)) + 1 == instance_) SDL_JoystickDetachVirtual(i);
  index_ = -1;
}

void VirtualPad::axis(int axis, int16_t value) { SDL_JoystickSetVirtualAxis(joystick_, axis, value); }

void VirtualPad::button(int button, bool down) {
  SDL_JoystickSetVirtualButton(joystick_, button, down ? SDL_PRESSED : SDL_RELEASED);
}

int VirtualPad::onRumble(void* user, Uint16 low, Uint16 high) {
  static_cast<VirtualPad*>(user)->calls.push_back("rumble " + std::to_string(low) + " " + std::to_string(high));
  return 0;
}

int VirtualPad::onLed(void* user, Uint8 r, Uint8 g, Uint8 b) {
  static_cast<VirtualPad*>(user)->calls.push_back("led " + std::to_string(r) + " " + std::to_string(g) + " " +
                                                  std::to_string(b));
  return 0;
}

void VirtualPad::onPlayer(void* user, int index) {
  static_cast<VirtualPad*>(user)->calls.push_back("player " + std::to_string(index));
}

void Pump::SetUpTestSuite() {
  qvtest::setEnv("SDL_VIDEODRIVER", "offscreen");
  qvtest::setEnv("SDL_AUDIODRIVER", "dummy");
  // The Null device's window draws with SDL's software renderer, so no GL
  // driver is loaded (Mesa's leaves memory behind when SDL unloads it,
  // which the sanitizer build counts as a leak).
  qvtest::setEnv("SDL_RENDER_DRIVER", "software");
  qvtest::setEnv("SDL_FRAMEBUFFER_ACCELERATION", "0");
}

void Pump::SetUp() {
  home_ = std::make_unique<qvtest::TempDir>("zezedo_input");
  qvtest::setEnv("XDG_DATA_HOME", home_->path().c_str());
  g_lines.clear();
  ZezedoInitParams p{};
  p.appName = "Quorvane input test";
  p.logCallback = capture;
  p.logLevel = ZEZEDO_LOG_DEBUG;
  p.desiredBackend = ZEZEDO_BACKEND_NULL;
  p.surface.type = ZEZEDO_SURFACE_SDL_WINDOW;
  // The offscreen window never has focus: pads count anyway (as J5_BG_PADS).
  p.allowJoystickBackgroundEvents = true;
  zezedo_initialize(0, nullptr, &p);
  update();  // the first pump starts the gamepad layer
}

void Pump::TearDown() {
  zezedo_shutdown();
  zezedo::g_config = {};
  zezedo::input::detail::set_clock(nullptr);
  home_.reset();
}

std::vector<ZezedoEvent> Pump::update() {
  std::vector<ZezedoEvent> out;
  for (const ZezedoEvent* e = zezedo_update(); e && e->type != ZEZEDO_EVENT_NONE; ++e) out.push_back(*e);
  return out;
}

void Pump::push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

bool Pump::logged(const std::string& text) {
  for (const std::string& l : g_lines)
    if (l == text) return true;
  return false;
}

std::vector<std::string>& Pump::lines() { return g_lines; }

}  // namespace inputtest
