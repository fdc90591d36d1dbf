// Keyboard and mouse play on port 1: layouts A and B write the game's
// buttons and sticks from keys and the mouse (mouse look in first person),
// "gamecube" leaves the keys to zezedo's bindings. Also decides whether the
// prompts follow the controller or the keyboard.
#include <algorithm>
#include <cmath>

#include "input/internal.h"
#include "input/neighbours.h"
#include "platform/sdl/input/keyboard.h"
#include "platform/sdl/mouse.h"
#include "runtime/base/log.h"
#include "runtime/settings/settings.h"
#include "zezedo/lib/input/pad/profiles.hpp"
#include "zezedo/zezedo.h"

namespace rt::input {
namespace {

using namespace zezedo::pad;

// Mouse buttons as the key script names them.
constexpr int kLeftMouse = -1, kRightMouse = -2, kMiddleMouse = -3;

// Values are SDL scancodes, which name key positions and index the array that GetKeyboardState
// returns.
enum Scancode : int {
  kA = 4, kC = 6, kD = 7, kE = 8, kF = 9, kG = 10, kH = 11, kI = 12, kJ = 13, kK = 14, kL = 15, kN = 17, kQ = 20,
  kR = 21, kS = 22, kT = 23, kU = 24, kW = 26, k1 = 30, k2 = 31, k9 = 38, k0 = 39, kReturn = 40, kEscape = 41,
  kBackspace = 42, kTab = 43, kSpace = 44, kRight = 79, kLeft = 80, kDown = 81, kUp = 82, kKpEnter = 88,
  kLShift = 225, kLAlt = 226, kRAlt = 230,
};

// Keys that count as keyboard use in both layouts; the lists below add each layout's own.
constexpr int kWatched[] = {kW, kA, kS, kD, kSpace, kE, kReturn, kBackspace, kI, kJ, kK, kL, kLShift, kKpEnter};

// One layout's keys; a second key of 0 is none. Mouse buttons are negative.
struct Layout {
  // In play, b to r2 are GameCube buttons pressed for as long as the key is held, while pause and
  // radio act on a new press. lower only raises the request that lowerWeapon takes up.
  int b, z, z2, a, l, l2, r, r2, pause, radio, radio2, lower;
};
constexpr Layout kLayoutA{kH, kF, 0, kU, k1, k9, k2, k0, kTab, kEscape, 0, kN};
constexpr Layout kLayoutB{kF, kC, kMiddleMouse, kLeftMouse, kQ, 0, kR, 0, k2, k1, kTab, kRightMouse};
constexpr int kActivityA[] = {kH, kF, kU, k1, k9, k2, k0, kTab, kEscape, kN};
// H is listed for layout B as well, since outside play it is the A button in both layouts.
constexpr int kActivityB[] = {kF, kC, kQ, kR, k2, k1, kTab, kH};

constexpr f32 kLookStep = 0.6440678f;  // 38/59
// A full backlog of 152 is 236 stick steps, which four polls of 59 steps use up.
constexpr f32 kLookCap = 152;

// The layout whose bindings are installed; -1 matches no layout, so the first kbmApply installs
// them.
int s_applied = -1;
int s_lines = 0;
bool s_relative = false;
f32 s_lookX = 0, s_lookY = 0;
bool s_pauseWas = false, s_tallcomWas = false, s_lowerWas = false, s_enterWas = false;
// Position in the title screen's Start-then-A sequence; -1 when none runs.
int s_titleEnter = -1;

// One poll's view of keys and mouse, merged with the scripted input.
struct Inputs {
  bool focus = false;
  const bool* keys = nullptr;
  u32 mouse = 0;
  // Real keys count only while the window has focus; scripted ones count regardless. Code 0, a
  // layout's empty slot, is never held.
  bool held(int code) const {
    if (code == 0) return false;
    bool down = false;
    if (focus) {
      if (code > 0 && code < int(sdl3::SCANCODE_COUNT)) down = keys[code];
      else if (code == kLeftMouse) down = mouse & sdl3::BUTTON_MASK(sdl3::BUTTON_LEFT);
      else if (code == kRightMouse) down = mouse & sdl3::BUTTON_MASK(sdl3::BUTTON_RIGHT);
      else if (code == kMiddleMouse) down = mouse & sdl3::BUTTON_MASK(sdl3::BUTTON_MIDDLE);
    }
    return down || detail::scriptHeld(code);
  }
  int v(int code) const { return held(code) ? 1 : 0; }
};

// A scale of -1 makes the key push its axis the negative way, so two keys can share one axis.
zezedo::binding::Binding key(uint64_t control, int scancode, f32 scale = 1) {
  zezedo::binding::Binding b;
  b.input.data = zezedo::binding::PhysicalInput::Key{u32(scancode)};
  b.control = control;
  b.scale = scale;
  b.threshold = 0.5f;
  b.deadZone = 0;
  return b;
}

// Remembers the last mode so that SDL is called only on a change, although kbmApply asks on every
// poll.
void setRelative(bool on) {
  if (on == s_relative) return;
  s_relative = on;
  if (sdl3::Window* w = zezedo_get_window()) sdl3::SetWindowRelativeMouseMode(w, on);
}

// Look motion into stick steps; what one poll cannot take waits.
i8 lookStep(f32& acc) {
  // With 50 waiting, n is 78 and c is 59: 38 is taken off, 12 waits and the result is 74. The next
  // poll turns the 12 into 19 steps and returns 34.
  const int n = int(std::round(acc / kLookStep));
  const int c = std::clamp(n, -59, 59);
  acc -= f32(c) * kLookStep;
  // Less than half a step stays in acc, so slow motion adds up over several polls instead of being
  // lost.
  if (n == 0) return 0;
  return i8(n > 0 ? c + 15 : c - 15);
}

}  // namespace

namespace detail {

// Passing false installs an empty list, which keeps zezedo from also pressing buttons for keys
// that kbmApply handles itself. Keys 1 and 2 are bound twice, to the shoulder's button and to its
// analog trigger.
void defaultKeyboard(bool gamecubeKeys) {
  std::vector<zezedo::binding::Binding> list;
  if (gamecubeKeys) {
    const PadControls& c = controls();
    list = {key(c.left_x, kA, -1), key(c.left_x, kD),      key(c.left_y, kW),       key(c.left_y, kS, -1),
            key(c.left_x, kLeft, -1), key(c.left_x, kRight), key(c.left_y, kUp),    key(c.left_y, kDown, -1),
            key(c.right_x, kJ, -1), key(c.right_x, kL),    key(c.right_y, kI),      key(c.right_y, kK, -1),
            key(c.a, kSpace),       key(c.b, kLShift),     key(c.x, kE),            key(c.y, kQ),
            key(c.z, kR),           key(c.l, k1),          key(c.trigger_l, k1),    key(c.r, k2),
            key(c.trigger_r, k2),   key(c.start, kReturn), key(c.up, kT),           key(c.down, kG),
            key(c.left, kF),        key(c.right, kH)};
  }
  set_default_keyboard_bindings(0, std::move(list));
}

// Settles the layout and the prompts first, then writes sticks, then buttons. The early returns
// matter: an open menu stops before any write, and muting stops after the sticks.
void kbmApply(PADStatus& p1, bool controllerActive, bool muted) {
  const settings::Settings& set = settings::get();
  const int layoutId = set.keyboard_layout;
  if (layoutId != s_applied) {
    s_applied = layoutId;
    defaultKeyboard(layoutId == 2);
    logf("input", "keyboard and mouse: %s",
         layoutId == 2   ? "the GameCube buttons as bound"
         : layoutId == 1 ? "Trevanine layout A (keyboard; the mouse looks in first person)"
                         : "Trevanine layout B (keyboard and mouse)");
  }
  Inputs in;
  sdl3::Window* window = zezedo_get_window();
  in.focus = window && sdl3::GetKeyboardFocus() == window;
  in.keys = sdl3::GetKeyboardState(nullptr);
  float dx = 0, dy = 0;
  // SDL reports the motion since the previous call, so this is read in every layout and without
  // focus. Otherwise the motion would pile up and arrive as one jump.
  in.mouse = sdl3::GetRelativeMouseState(&dx, &dy);
  if (layoutId == 2) {
    s_kbmActive = false;
    setRelative(false);
    return;
  }
  if (!in.focus) dx = dy = 0;
  if (keyScriptPresent()) {
    dx += scriptMotion(-4);
    dy += scriptMotion(-5);
  }
  // Layout 2 has returned by now; any value other than 1 means layout B.
  const Layout& lay = layoutId == 1 ? kLayoutA : kLayoutB;

  bool keyboard = in.held(kLeftMouse) || in.held(kMiddleMouse) || std::fabs(dx) + std::fabs(dy) > 3;
  for (int k : kWatched) keyboard |= in.held(k);
  if (layoutId == 1)
    for (int k : kActivityA) keyboard |= in.held(k);
  else
    for (int k : kActivityB) keyboard |= in.held(k);
  // The prompts switch only when exactly one side is active. With both or neither in use they stay
  // as they are, so they don't flicker.
  if (controllerActive != keyboard && s_kbmActive != keyboard) {
    s_kbmActive = keyboard;
    if (s_lines++ < 40)
      logf("input", "prompts and controls follow the %s", keyboard ? "keyboard and mouse" : "controller");
  }

  const bool inPlay = gameInPlay() && frameHadWorld();
  const bool menu = menuOpen();
  const bool look = inPlay && firstPersonAim() && !menu;
  const bool tallcom = !inPlay && tallcomOpen();
  // The mouse is captured only for first-person look by a player who is using keyboard and mouse;
  // a menu, lost focus or a switch to the controller releases it.
  if (window) setRelative(look && in.focus && s_kbmActive);
  // Drops leftover motion, so that the next aim doesn't start with an old turn.
  if (!look) s_lookX = s_lookY = 0;

  // Alt+Tab leaves the game alone (a scripted Alt counts too).
  const bool alt = (in.focus && (sdl3::GetModState() & 0x0300)) || in.held(kLAlt) || in.held(kRAlt);
  const bool pause = !alt && in.held(lay.pause);
  const bool radio = !alt && (in.held(lay.radio) || in.held(lay.radio2));
  const bool pausePressed = pause && !s_pauseWas, radioPressed = radio && !s_tallcomWas;
  // Updated before the menu check below, so a key held while the menu closes is not taken for a
  // new press.
  s_pauseWas = pause;
  s_tallcomWas = radio;
  const bool lower = in.held(lay.lower);
  // poll runs lowerWeapon after this function, which uses or drops the request in the same poll.
  if (lower && !s_lowerWas && s_kbmActive) s_kbmLower = true;
  s_lowerWas = lower;

  if (menu) return;
  // Without a usable controller, port 1 becomes a connected pad at rest that the keys can write
  // to.
  if (p1.err != 0) p1 = PADStatus{};

  const int x = in.v(kD) - in.v(kA), y = in.v(kW) - in.v(kS);
  // With no direction held, the controller's own stick value stays.
  if (x || y) {
    const f32 s = in.held(kLShift) ? 0.4f : 1.0f;
    // Scales diagonals to the length of a straight push: W and D give 0.71 on each axis, or 0.28
    // with Shift.
    const f32 n = std::sqrt(f32(x * x + y * y));
    p1.stickX = stickRaw(f32(x) / n * s, 72);
    p1.stickY = stickRaw(f32(y) / n * s, 72);
  }
  const int cx = in.v(kL) - in.v(kJ), cy = in.v(kI) - in.v(kK);
  if (cx || cy) {
    p1.substickX = stickRaw(f32(cx), 59);
    p1.substickY = stickRaw(f32(cy), 59);
  }
  if (look) {
    // The setting gives a factor from 0.125 to 2. At 100 it is 0.5, so 10 counts of motion become
    // 5 units, 8 steps and a stick value of 23.
    const f32 f = f32(std::clamp(set.mouse_speed, 25, 400)) / 200.0f;
    s_lookX = std::clamp(s_lookX + dx * f, -kLookCap, kLookCap);
    // SDL's y grows downward and the stick's upward, hence the minus when the look is not
    // inverted.
    s_lookY = std::clamp(s_lookY + f * (set.invert_y ? dy : -dy), -kLookCap, kLookCap);
    // Motion replaces the stick value from the keys; a result of 0 leaves it alone.
    if (i8 b = lookStep(s_lookX)) p1.stickX = b;
    if (i8 b = lookStep(s_lookY)) p1.stickY = b;
  }
  if (muted) return;

  if (inPlay) {
    if (in.held(kSpace)) p1.button |= PAD_BUTTON_X;
    if (in.held(lay.b)) p1.button |= PAD_BUTTON_B;
    if (in.held(kE)) p1.button |= PAD_BUTTON_Y;
    if (in.held(lay.a)) p1.button |= PAD_BUTTON_A;
    if (in.held(lay.z) || in.held(lay.z2)) p1.button |= PAD_TRIGGER_Z;
    if (in.held(lay.l) || in.held(lay.l2)) p1.button |= PAD_TRIGGER_L, p1.triggerL = 200;
    if (in.held(lay.r) || in.held(lay.r2)) p1.button |= PAD_TRIGGER_R, p1.triggerR = 200;
    if (pausePressed) startPulse(PAD_BUTTON_B, "pause key: pause", "Start + B");
    // A pause press restarts a running pulse, but this one waits its turn, so pressing both keys
    // at once pauses.
    if (radioPressed && pulse().counter < 0) startPulse(PAD_BUTTON_A, "View: tallcom", "Start + A");
    return;
  }
  const bool enter = in.held(kReturn) || in.held(kKpEnter);
  const bool title = gameInTitle();
  // One press of Enter plays a fixed sequence: Start for this poll and the next three, two polls
  // of nothing, then A for seven. It goes on after the key is released.
  if (enter && !s_enterWas && title && s_titleEnter == -1) {
    s_titleEnter = 1;
    p1.button |= PAD_BUTTON_START;
  } else if (s_titleEnter >= 0) {
    const int t = s_titleEnter;
    if (t >= 1 && t <= 3) p1.button |= PAD_BUTTON_START;
    if (t >= 6 && t <= 12) p1.button |= PAD_BUTTON_A;
    s_titleEnter = t + 1 > 12 ? -1 : t + 1;
  }
  s_enterWas = enter;
  // On the title screen Enter is left out here, because the sequence above decides when A is
  // pressed.
  if (in.held(kH) || (enter && !title)) p1.button |= PAD_BUTTON_A;
  if (in.held(kSpace) || in.held(kBackspace)) p1.button |= PAD_BUTTON_B;
  // Start is held for as long as the key is, except with the tallcom open, where a new press
  // closes it through a pulse.
  if (!tallcom) {
    if (pause) p1.button |= PAD_BUTTON_START;
  } else if (pausePressed || radioPressed) {
    startPulse(PAD_BUTTON_A, "close the tallcom", "Start + A");
  }
}

void resetKbmForTest() {
  s_applied = -1;
  s_lines = 0;
  s_relative = false;
  s_lookX = s_lookY = 0;
  s_pauseWas = s_tallcomWas = s_lowerWas = s_enterWas = false;
  s_titleEnter = -1;
}

}  // namespace detail

bool kbmPromptsInUse() { return s_kbmActive && settings::get().keyboard_layout != 2; }
bool kbmLayout() { return settings::get().keyboard_layout == 1; }

}  // namespace rt::input
