// SDL events through the window's pump into the router, gamepads from
// SDL2's virtual joysticks, the cursor and SDL's text input: the program's
// own road, on the offscreen driver.
#include "pump_fixture.h"
// (SDL2 first)
#include <cmath>
#include <cstring>

#include "fresh.h"
#include "imgui.h"
#include "platform/sdl/events.h"
#include "platform/sdl/video.h"
#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/input/gamepad.hpp"
#include "zezedo/lib/input/router.hpp"
#include "zezedo/lib/input/sdl_input.hpp"

namespace {

using namespace zezedo::input;
using namespace inputtest;

uint32_t windowId() { return SDL_GetWindowID(reinterpret_cast<SDL_Window*>(zezedo_get_window())); }

const InputEvent* last(const Probe& p) { return p.seen.empty() ? nullptr : &p.seen.back(); }

template <class T>
const T* lastAs(const Probe& p) {
  return p.seen.empty() ? nullptr : std::get_if<T>(&p.seen.back().data);
}

TEST_F(Pump, KeysAndMouseButtonsCarryTheirFields) {
  Probe p("p", 100, &log);
  SDL_Event k{};
  k.type = SDL_KEYDOWN;
  k.key.windowID = windowId();
  k.key.state = SDL_PRESSED;
  k.key.keysym.scancode = SDL_SCANCODE_A;
  k.key.keysym.sym = SDLK_a;
  k.key.keysym.mod = KMOD_LSHIFT;
  push(k);
  SDL_Event b{};
  b.type = SDL_MOUSEBUTTONDOWN;
  b.button.windowID = windowId();
  b.button.button = SDL_BUTTON_RIGHT;
  b.button.state = SDL_PRESSED;
  b.button.x = 10;
  b.button.y = 20;
  push(b);
  SDL_Event m{};
  m.type = SDL_MOUSEMOTION;
  m.motion.windowID = windowId();
  m.motion.x = 12;
  m.motion.y = 25;
  m.motion.xrel = 2;
  m.motion.yrel = 5;
  push(m);
  // Mouse events SDL makes of touches are not the mouse.
  m.motion.which = SDL_TOUCH_MOUSEID;
  push(m);
  update();
  ASSERT_EQ(log, (Log{"p: key 4 down", "p: pointer 0 down 3", "p: pointer 0 moved 0"}));
  const auto& key = std::get<InputEvent::KeyChanged>(p.seen[0].data);
  EXPECT_EQ(key.key, uint32_t(SDLK_a));
  EXPECT_EQ(key.mod, KMOD_LSHIFT);
  EXPECT_EQ(p.seen[0].source.kind, InputSource::Kind::Keyboard);
  const auto& down = std::get<InputEvent::PointerChanged>(p.seen[1].data);
  EXPECT_EQ(down.x, 10.0f);
  EXPECT_EQ(down.y, 20.0f);
  const auto& moved = std::get<InputEvent::PointerChanged>(p.seen[2].data);
  EXPECT_EQ(moved.dx, 2.0f);
  EXPECT_EQ(moved.dy, 5.0f);
  EXPECT_GT(p.seen[2].timestamp, p.seen[0].timestamp - 1) << "SDL's stamps in ns";
}

// Positive dy is the wheel turned toward the user, flipped or not.
TEST_F(Pump, WheelAmountsAndTheirDirection) {
  Probe p("p", 100, &log);
  struct Case {
    bool flipped;
    float x, y, dx, dy;
  };
  const Case cases[] = {{false, 0, 1, 0, -1}, {true, 0, 1, 0, 1}, {false, 3, -2, 3, 2}, {true, 3, 0, -3, 0}};
  for (const Case& c : cases) {
    SDL_Event w{};
    w.type = SDL_MOUSEWHEEL;
    w.wheel.windowID = windowId();
    w.wheel.preciseX = c.x;
    w.wheel.preciseY = c.y;
    w.wheel.direction = c.flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    w.wheel.mouseX = 7;
    w.wheel.mouseY = 8;
    push(w);
    update();
    const auto* s = lastAs<InputEvent::Scroll>(p);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->dx, c.dx) << c.flipped << " " << c.x;
    EXPECT_EQ(s->dy, c.dy) << c.flipped << " " << c.y;
    EXPECT_EQ(s->x, 7.0f);
    float sx = 0, sy = 0;
    zezedo::gamepad::get_mouse_scroll(&sx, &sy);
    EXPECT_EQ(sx, c.x) << "the poll's last wheel, as SDL gave it";
    EXPECT_EQ(sy, c.y);
  }
  update();
  float sx = 1, sy = 1;
  zezedo::gamepad::get_mouse_scroll(&sx, &sy);
  EXPECT_EQ(sx + sy, 0.0f) << "a poll without wheel events";
}

// Fingers come in window coordinates of the 1280x960 window.
TEST_F(Pump, FingersInWindowCoordinates) {
  Probe p("p", 100, &log);
  const struct {
    Uint32 type;
    PointerPhase phase;
  } kinds[] = {{SDL_FINGERDOWN, PointerPhase::Down}, {SDL_FINGERMOTION, PointerPhase::Moved},
               {SDL_FINGERUP, PointerPhase::Up}};
  for (const auto& k : kinds) {
    SDL_Event f{};
    f.type = k.type;
    f.tfinger.windowID = windowId();
    f.tfinger.touchId = 1;
    f.tfinger.fingerId = 42;
    f.tfinger.x = 0.5f;
    f.tfinger.y = 0.25f;
    f.tfinger.dx = 0.1f;
    f.tfinger.dy = -0.05f;
    f.tfinger.pressure = 0.75f;
    push(f);
    update();
    const auto* got = lastAs<InputEvent::PointerChanged>(p);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->phase, k.phase);
    EXPECT_EQ(got->pointer, 42u);
    EXPECT_EQ(got->x, 640.0f);
    EXPECT_EQ(got->y, 240.0f);
    EXPECT_FLOAT_EQ(got->dx, 128.0f);
    EXPECT_FLOAT_EQ(got->dy, -48.0f);
    EXPECT_EQ(got->pressure, 0.75f);
    EXPECT_EQ(last(p)->source.kind, InputSource::Kind::Touch);
  }
}

// A pad plugged in while the program runs becomes source 5 in a fresh
// process, with the stick it holds already in its state.
TEST_F(Pump, ARuntimePadIsSourceFiveWithItsHeldStick) {
  if (!inFreshProcess()) {
    std::string out;
    EXPECT_TRUE(runFresh("Pump.ARuntimePadIsSourceFiveWithItsHeldStick", &out)) << out;
    return;
  }
  VirtualPad pad(0x045E, 0x02EA, "Held Pad");
  ASSERT_TRUE(pad.attached()) << SDL_GetError();
  pad.axis(0, -32768);
  pad.axis(1, 16384);
  pad.axis(4, 32767);
  const std::vector<ZezedoEvent> events = update();
  uint32_t added = 0;
  for (const ZezedoEvent& e : events)
    if (e.type == ZEZEDO_EVENT_CONTROLLER_ADDED) added = e.controller;
  EXPECT_EQ(added, pad.instance());
  EXPECT_EQ(source_for_gamepad(pad.instance()), 5u);
  EXPECT_EQ(source_name(5), "Held Pad");
  EXPECT_EQ(raw_axis(5, sdl3::GAMEPAD_AXIS_LEFTX), -1.0f);
  EXPECT_FLOAT_EQ(raw_axis(5, sdl3::GAMEPAD_AXIS_LEFTY), 16384.0f / 32767.0f);
  EXPECT_EQ(raw_axis(5, sdl3::GAMEPAD_AXIS_LEFT_TRIGGER), 1.0f);
  EXPECT_TRUE(logged("zezedo::gamepad: Added controller 'Held Pad' (instance " + std::to_string(pad.instance()) +
                     ", vid 045e, pid 02ea, type 3)"));
}

// Axis values: sticks -1..1 (-32768 is -1), triggers 0..1.
TEST_F(Pump, AxisValuesAreScaledAndClamped) {
  VirtualPad pad(0x1234, 0x0001);
  ASSERT_TRUE(pad.attached());
  update();
  Probe p("p", 100, &log);
  struct Case {
    int axis;
    int16_t raw;
    float expected;
  };
  const Case cases[] = {{0, -32768, -1.0f}, {0, 32767, 1.0f}, {1, 16384, 16384.0f / 32767.0f}, {2, -1, -1.0f / 32767},
                        {5, 32767, 1.0f}};
  for (const Case& c : cases) {
    pad.axis(c.axis, c.raw);
    update();
    const auto* a = lastAs<InputEvent::AxisChanged>(p);
    ASSERT_NE(a, nullptr) << c.raw;
    EXPECT_EQ(a->axis, uint32_t(c.axis));
    EXPECT_FLOAT_EQ(a->value, c.expected) << "raw " << c.raw;
  }
  // SDL2's triggers never go below 0, but an event that says so gives 0.
  SDL_Event e{};
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.which = pad.sdl2Instance();
  e.caxis.axis = SDL_CONTROLLER_AXIS_TRIGGERLEFT;
  e.caxis.value = -200;
  push(e);
  update();
  ASSERT_NE(lastAs<InputEvent::AxisChanged>(p), nullptr);
  EXPECT_EQ(lastAs<InputEvent::AxisChanged>(p)->value, 0.0f);
  // A pad event of an instance without a source goes nowhere.
  const size_t before = p.seen.size();
  e.caxis.which = 999999;
  push(e);
  update();
  EXPECT_EQ(p.seen.size(), before);
}

TEST_F(Pump, AppleKeyboardMediaKeysAreNoController) {
  VirtualPad keys(0x05AC, 0x0003, "Apple Keyboard");
  ASSERT_TRUE(keys.attached());
  const std::vector<ZezedoEvent> events = update();
  bool reported = false;
  for (const ZezedoEvent& e : events)
    if (e.type == ZEZEDO_EVENT_CONTROLLER_ADDED) reported = e.controller == zezedo::gamepad::kNotOpened;
  EXPECT_TRUE(reported) << "announced as not opened";
  EXPECT_EQ(zezedo::gamepad::controller_count(), 0u);
  EXPECT_EQ(source_for_gamepad(keys.instance()), 0u);
  EXPECT_EQ(SDL_GameControllerFromInstanceID(keys.sdl2Instance()), nullptr) << "closed again";
}

// A pad unplugged while a button is held. SDL2 lets go of its buttons
// first when it notices; a removal that comes while the press is still
// open cancels it: either way the layers that saw the press hear its end,
// then that the pad went, and nothing of it stays held.
TEST_F(Pump, APadUnpluggedMidPressCancelsItsRoutes) {
  for (const bool sdlReleasesFirst : {true, false}) {
    log.clear();
    VirtualPad pad(0x1234, 0x0002);
    ASSERT_TRUE(pad.attached());
    update();
    const uint64_t source = source_for_gamepad(pad.instance());
    ASSERT_NE(source, 0u);
    Probe p("p", 100, &log);
    pad.button(0, true);
    update();
    ASSERT_EQ(log, (Log{"p: button 0 down"}));
    EXPECT_TRUE(raw_button_pressed(source, sdl3::GAMEPAD_BUTTON_SOUTH));
    if (sdlReleasesFirst) {
      pad.detach();
    } else {
      SDL_Event gone{};
      gone.type = SDL_CONTROLLERDEVICEREMOVED;
      gone.cdevice.which = pad.sdl2Instance();
      push(gone);
    }
    const std::vector<ZezedoEvent> events = update();
    // Every layer that sees the pad is told its input is void, holding a
    // press or not.
    const Log expected = sdlReleasesFirst ? Log{"p: button 0 down", "p: button 0 up", "p: cancelled", "p: removed"}
                                          : Log{"p: button 0 down", "p: cancelled", "p: removed"};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(raw_button_pressed(source, sdl3::GAMEPAD_BUTTON_SOUTH));
    EXPECT_FALSE(find_source(source));
    EXPECT_EQ(zezedo::gamepad::controller_count(), 0u);
    bool removed = false;
    for (const ZezedoEvent& e : events) removed |= e.type == ZEZEDO_EVENT_CONTROLLER_REMOVED;
    EXPECT_TRUE(removed);
    pad.button(0, false);
    update();
    EXPECT_EQ(log, expected) << "nothing more of that pad";
  }
}

// Rumble, LED and player index reach the pad through SDL.
TEST_F(Pump, RumbleLedAndPlayerIndexReachThePad) {
  VirtualPad pad(0x045E, 0x02EA);
  ASSERT_TRUE(pad.attached());
  update();
  pad.calls.clear();
  zezedo::gamepad::controller_rumble(pad.instance(), 0x1234, 0x5678, 100);
  const zezedo::gamepad::GameController& c = zezedo::gamepad::g_GameControllers.at(pad.instance());
  EXPECT_TRUE(sdl3::SetGamepadLED(c.gamepad, 1, 2, 3));
  zezedo::gamepad::set_player_index(pad.instance(), 2);
  EXPECT_EQ(zezedo::gamepad::player_index(pad.instance()), 2);
  EXPECT_EQ(pad.calls, (Log{"rumble 4660 22136", "led 1 2 3", "player 2"}));
  // Shutting down stops every rumbling pad.
  pad.calls.clear();
  zezedo_shutdown();
  ASSERT_FALSE(pad.calls.empty());
  EXPECT_EQ(pad.calls.front(), "rumble 0 0");
  const ZezedoInitParams again = zezedo::g_config;
  zezedo_initialize(0, nullptr, &again);
}

TEST_F(Pump, TheControllerTableRecordsWhatSdlSays) {
  struct Case {
    uint16_t vendor, product;
    bool callbacks;
    bool gamecube, rumble, led;
  };
  // Without rumble in SDL's answer a pad still counts as able to rumble;
  // without an LED it has none.
  const Case cases[] = {{0x057E, 0x0337, true, true, true, true},
                        {0x057E, 0x2009, true, false, true, true},
                        {0x1234, 0x0003, false, false, true, false}};
  for (const Case& c : cases) {
    VirtualPad pad(c.vendor, c.product, "Case Pad", c.callbacks);
    ASSERT_TRUE(pad.attached());
    update();
    const auto it = zezedo::gamepad::g_GameControllers.find(pad.instance());
    ASSERT_NE(it, zezedo::gamepad::g_GameControllers.end());
    const zezedo::gamepad::GameController& g = it->second;
    EXPECT_EQ(g.isGameCubeAdapter, c.gamecube) << std::hex << c.product;
    EXPECT_EQ(zezedo::gamepad::is_gamecube(pad.instance()), c.gamecube);
    EXPECT_EQ(g.hasRumble, c.rumble) << std::hex << c.product;
    EXPECT_EQ(g.hasRgbLed, c.led) << std::hex << c.product;
    EXPECT_EQ(g.vid, c.vendor);
    EXPECT_EQ(g.pid, c.product);
    EXPECT_TRUE(g.ledPending) << "white goes to the pad at its first read";
    EXPECT_EQ(g.ledColor.r + g.ledColor.g + g.ledColor.b, 765);
    EXPECT_EQ(g.rumbleIntensityLow, 0x7FFF);
    EXPECT_FALSE(g.forceDeviceRumble);
    EXPECT_EQ(zezedo::gamepad::controller_name(pad.instance()), "Case Pad");
    pad.detach();
    update();
  }
  EXPECT_EQ(zezedo::gamepad::controller_name(4242), "");
  EXPECT_FALSE(zezedo::gamepad::controller_has_rumble(4242));
  EXPECT_EQ(zezedo::gamepad::player_index(4242), -1);
}

TEST_F(Pump, PlayersAreFoundByPlayerIndex) {
  std::vector<std::unique_ptr<VirtualPad>> pads;
  for (int i = 0; i < 4; ++i) pads.push_back(std::make_unique<VirtualPad>(0x1234, uint16_t(0x10 + i)));
  update();
  for (int i = 0; i < 4; ++i) zezedo::gamepad::set_player_index(pads[size_t(i)]->instance(), i);
  int resolved = 0;
  zezedo::gamepad::resolve_ports = [] {};
  zezedo::gamepad::GameController* third = zezedo::gamepad::get_controller_for_player(2);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->index, pads[2]->instance());
  EXPECT_EQ(zezedo::gamepad::get_instance_for_player(3), pads[3]->instance());
  EXPECT_EQ(zezedo::gamepad::get_controller_for_player(5), nullptr);
  EXPECT_EQ(zezedo::gamepad::get_instance_for_player(5), 0u);
  zezedo::gamepad::resolve_ports = nullptr;
  (void)resolved;
}

TEST_F(Pump, APadSdlHasNoNameForIsAController) {
  EXPECT_EQ(source_name(sdl::gamepad_added(123456).id), "Controller");
  detail::remove_gamepad(123456);
}

// The cursor on the program's clock: shown on mouse movement, hidden 2 s
// after the last one while a layer asks for auto-hide; relative mode hides
// it; Visible shows it again.
uint64_t g_now = 0;
uint64_t fakeNow() { return g_now; }

TEST_F(Pump, TheCursorHidesTwoSecondsAfterTheMouseStops) {
  detail::set_clock(fakeNow);
  Probe p("pointer", -1, &log);
  p.pointer_mode = 2;
  const uint64_t t = 50'000'000'000ull;
  g_now = t;
  sdl3::Event motion{};
  motion.motion.type = sdl3::EVENT_MOUSE_MOTION;
  motion.motion.timestamp = t;
  motion.motion.windowID = windowId();
  ASSERT_TRUE(sdl3::PushEvent(&motion));
  update();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  struct Step {
    uint64_t at;
    int shown;
  };
  for (const Step s : {Step{t + 1'900'000'000ull, SDL_ENABLE}, Step{t + 2'000'000'000ull, SDL_DISABLE}}) {
    g_now = s.at;
    update();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), s.shown) << (s.at - t) / 1'000'000 << " ms after";
  }
  EXPECT_TRUE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) << "ImGui leaves it hidden";
  // The first movement shows it at once, within the pump's own dispatch.
  motion.motion.timestamp = g_now;
  ASSERT_TRUE(sdl3::PushEvent(&motion));
  update();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  EXPECT_FALSE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange);
  // Relative mode hides it (the offscreen driver has no relative mode to
  // turn on); Visible brings it back.
  p.pointer_mode = 4;
  update();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  p.pointer_mode = 1;
  g_now += 10'000'000'000ull;
  update();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

// SDL's own text input: a session starts it with its area once the window
// has focus, text reaches the session's layer, the end stops it.
TEST_F(Pump, TextInputThroughSdl) {
  Probe p("p", 100, &log);
  EXPECT_FALSE(SDL_IsTextInputActive()) << "off until asked for";
  TextInputOptions o;
  o.area = TextInputArea{100, 200, 50, 20, 0};
  const uint64_t s = begin_text_input(p.id(), o);
  update();
  EXPECT_EQ(text_input_state(s), TextInputState::Inactive) << "the window has no focus yet";
  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  focus.window.windowID = windowId();
  push(focus);
  update();
  EXPECT_EQ(text_input_state(s), TextInputState::Active);
  EXPECT_TRUE(SDL_IsTextInputActive());
  sdl3::Rect area{};
  int cursor = -1;
  ASSERT_TRUE(sdl3::GetTextInputArea(zezedo_get_window(), &area, &cursor));
  EXPECT_EQ(area.x, 100);
  EXPECT_EQ(area.w, 50);
  EXPECT_EQ(cursor, 0);
  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  t.text.windowID = windowId();
  std::strcpy(t.text.text, "hé");
  push(t);
  update();
  EXPECT_EQ(log.back(), "p: text hé");
  end_text_input(s);
  update();
  EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST(RoutedEvents, InputIsRoutedAndTheRestIsNot) {
  const uint32_t routed[] = {sdl3::EVENT_KEY_DOWN,         sdl3::EVENT_KEY_UP,          sdl3::EVENT_TEXT_EDITING,
                             sdl3::EVENT_TEXT_INPUT,       sdl3::EVENT_MOUSE_MOTION,    sdl3::EVENT_MOUSE_BUTTON_DOWN,
                             sdl3::EVENT_MOUSE_BUTTON_UP,  sdl3::EVENT_MOUSE_WHEEL,     sdl3::EVENT_GAMEPAD_AXIS_MOTION,
                             sdl3::EVENT_GAMEPAD_BUTTON_DOWN, sdl3::EVENT_GAMEPAD_BUTTON_UP,
                             sdl3::EVENT_GAMEPAD_SENSOR_UPDATE, sdl3::EVENT_FINGER_DOWN, sdl3::EVENT_FINGER_UP,
                             sdl3::EVENT_FINGER_MOTION,    sdl3::EVENT_FINGER_CANCELED, sdl3::EVENT_SENSOR_UPDATE};
  const uint32_t others[] = {sdl3::EVENT_QUIT, sdl3::EVENT_WINDOW_FOCUS_GAINED, sdl3::EVENT_GAMEPAD_ADDED,
                             sdl3::EVENT_GAMEPAD_TOUCHPAD_DOWN, sdl3::EVENT_DROP_FILE, sdl3::EVENT_USER};
  sdl3::Event e{};
  for (const uint32_t t : routed) {
    e.type = t;
    EXPECT_TRUE(sdl::is_routed_event(e)) << std::hex << t;
  }
  for (const uint32_t t : others) {
    e.type = t;
    EXPECT_FALSE(sdl::is_routed_event(e)) << std::hex << t;
  }
}

// The window losing focus lets go of held keys; gaining it changes nothing.
TEST_F(Pump, TheWindowLosingFocusLetsGoOfKeys) {
  Probe p("p", 100, &log);
  SDL_Event k{};
  k.type = SDL_KEYDOWN;
  k.key.state = SDL_PRESSED;
  k.key.keysym.scancode = SDL_SCANCODE_W;
  push(k);
  update();
  EXPECT_TRUE(log.back() == "p: key 26 down");
  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.windowID = windowId();
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  push(focus);
  update();
  EXPECT_EQ(log.back(), "p: cancelled");
  k.type = SDL_KEYUP;
  k.key.state = SDL_RELEASED;
  push(k);
  update();
  EXPECT_EQ(log.back(), "p: cancelled") << "the release of a cancelled press goes nowhere";
}

}  // namespace
