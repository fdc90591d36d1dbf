// Scripted checks of the menu, switched on by environment switches: they
// push SDL events or drive a virtual gamepad and log what they see, for an
// outside harness to compare. None ends the program.
#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "menu/menu_internal.h"
#include "platform/sdl/events.h"
#include "platform/sdl/init.h"
#include "platform/sdl/input/joystick.h"
#include "platform/sdl/input/keyboard.h"
#include "platform/sdl/timer.h"
#include "platform/sdl/video.h"
#include "runtime/base/log.h"
#include "zezedo/zezedo.h"

namespace rt::gfx::menu {

namespace {

constexpr u32 kReturn = 40, kEscape = 41, kDown = 81, kUp = 82;

bool inputSet() { return getenv("J5_INPUT") != nullptr; }
bool testOn(const char* name) { return inputSet() && envFlag(name); }

sdl3::WindowID windowId() {
  sdl3::Window* w = zezedo_get_window();
  return w ? sdl3::GetWindowID(w) : 0;
}

void pushText(const char* text) {
  sdl3::Event e{};
  e.type = sdl3::EVENT_TEXT_INPUT;
  e.text.timestamp = sdl3::GetTicksNS();
  e.text.windowID = windowId();
  e.text.text = text;
  sdl3::PushEvent(&e);
}

void textSelfTest() {
  static int k = -1;
  ++k;
  State& s = state();
  switch (k) {
    case 29:
    case 69:
      logf("menu", "text test: user '%s', editing %d", s.raUser.c_str(), int(s.textEditing));
      pushKey(kReturn);
      break;
    case 39:
      logf("menu", "text test: editing %d after Enter", int(s.textEditing));
      pushText("agent");
      break;
    case 49:
      pushText("corvin");
      break;
    case 59:
      pushKey(kReturn);
      break;
    case 79:
      pushText("x");
      break;
    case 89:
      pushKey(kEscape);
      break;
    case 99:
      logf("menu", "text test: after Esc: user '%s', editing %d, menu open %d", s.raUser.c_str(), int(s.textEditing),
           int(s.open));
      break;
    default:
      break;
  }
}

void cheatSelfTest() {
  static int k = -1;
  ++k;
  State& s = state();
  const u32 w = settings::get().cheat_weapons;
  switch (k) {
    case 29:
    case 119:
    case 309:
      pushKey(kReturn);
      break;
    case 59:
      logf("menu", "cheat test: Tessor pressed once: weapons %X", w);
      break;
    case 149:
      logf("menu", "cheat test: Tessor pressed again: weapons %X", w);
      pushKey(kReturn);
      break;
    case 179:
      logf("menu", "cheat test: Tessor pressed a third time: weapons %X", w);
      break;
    // The steps the harness checks come within the demo's own frames: after
    // them only the retraces' pictures count on, and those come no faster
    // than the device runs them.
    case 184:
    case 189:
    case 194:
    case 289:
      pushKey(kUp);
      break;
    case 209:
      logf("menu", "cheat test: on row %d", s.rowSel[s.section]);
      pushKey(kReturn);
      break;
    case 229:
      logf("menu", "cheat test: Every weapon pressed once: weapons %X", w);
      pushKey(kDown);
      break;
    case 339:
      logf("menu", "cheat test: after moving off and back, pressed once: weapons %X", w);
      pushKey(kReturn);
      break;
    case 369:
      logf("menu", "cheat test: pressed again: weapons %X", w);
      break;
    default:
      break;
  }
}

struct PadTest {
  bool started = false;
  sdl3::Joystick* joystick = nullptr;
  int k = 0;
  bool startPressed = false;
  // The press waiting to be let go: a button, else an axis.
  int heldButton = -1, heldAxis = -1, heldSince = 0;
};
PadTest s_pad;

void padLog(const char* step) {
  const State& s = state();
  logf("menu", "pad test %-22s: open %d tab %s row %d volume %d background %d", step, int(s.open),
       kSectionNames[s.section], s.rowSel[s.section], settings::get().volume, int(settings::get().background_audio));
}

}  // namespace

bool automatedRun() {
  static const bool on = envFlag("J5_BACKGROUND") || envFlag("J5_HEADLESS") || getenv("J5_INPUT") != nullptr;
  return on;
}

namespace {

sdl3::Event keyEvent(u32 scancode, bool down) {
  sdl3::Event e{};
  e.type = down ? sdl3::EVENT_KEY_DOWN : sdl3::EVENT_KEY_UP;
  e.key.timestamp = sdl3::GetTicksNS();
  e.key.windowID = windowId();
  e.key.scancode = scancode;
  e.key.key = sdl3::GetKeyFromScancode(scancode, 0, false);
  e.key.down = down;
  return e;
}

// ImGui 1.86 keeps only a key's state at the frame's start: a press and its
// release in one poll never reach it, so the release waits a frame.
struct Release {
  u32 scancode;
  int frame;
};
std::vector<Release> s_releases;

void releaseKeys() {
  const int frame = ImGui::GetFrameCount();
  std::erase_if(s_releases, [frame](const Release& r) {
    if (r.frame >= frame) return false;
    sdl3::Event e = keyEvent(r.scancode, false);
    sdl3::PushEvent(&e);
    return true;
  });
}

}  // namespace

void pushKeyEdge(u32 scancode, bool down) {
  sdl3::Event e = keyEvent(scancode, down);
  sdl3::PushEvent(&e);
}

void pushKey(u32 scancode) {
  sdl3::Event e = keyEvent(scancode, true);
  sdl3::PushEvent(&e);
  s_releases.push_back({scancode, ImGui::GetFrameCount()});
}

void scriptedOpen() {
  static bool done = false;
  if (done) return;
  done = true;
  if (!getenv("J5_MENU")) return;
  setOpen(true);
  State& s = state();
  if (const char* v = getenv("J5_MENU_SECTION")) s.section = std::clamp(atoi(v), 0, kSections - 1);
  if (const char* v = getenv("J5_MENU_ROW")) s.rowSel[s.section] = std::max(atoi(v), 0);
  s.usingPad = s.padDevice = envFlag("J5_MENU_PAD");
  if (const char* v = getenv("J5_MENU_PAD"); v && strcmp(v, "ps") == 0) {
    s.padType = 6;
    s.padPsPressed = true;
  }
  logf("menu", "J5_MENU: open on %s row %d", kSectionNames[s.section], s.rowSel[s.section]);
}

void bindSelfTest() {
  if (testOn("J5_MENU_TEXT_TEST")) textSelfTest();
  if (testOn("J5_MENU_CHEAT_TEST")) cheatSelfTest();
  // The binding test runs on the CONTROLS page, which comes with the
  // binding editor.
}

void launcherTypeTest() {
  static std::string path;
  static double t0 = -1;
  static int step = 0;
  const char* v = getenv("J5_LAUNCHER_TYPE_TEST");
  // The last step lets Enter go after the game started: a key left down
  // would be the game's held button.
  if (!v || !inputSet() || (!state().launcher && step != 6)) return;
  const double now = double(sdl3::GetTicksNS()) / 1e9;
  if (t0 < 0) {
    t0 = now;
    path = v;
  }
  // Time for a screenshot of the disc page before the first key. ImGui
  // 1.86 loses a press whose release comes in the same frame: each key is
  // let go a step later.
  // Each step also waits a few frames: a text row takes keys once its
  // field is active, a frame after it opened.
  static constexpr double kAt[7] = {3.0, 3.2, 3.5, 4.0, 4.2, 4.5, 4.5};
  static constexpr int kFramesAfter[7] = {0, 3, 3, 3, 3, 3, 1};
  static int frames = 0, lastStep = 0;
  ++frames;
  if (step >= 7 || now - t0 < kAt[step] || frames - lastStep < kFramesAfter[step]) return;
  lastStep = frames;
  const State& s = state();
  switch (step++) {
    case 0:
      logf("menu", "launcher type test: disc page %d, row %d", int(s.discPage), s.rowSel[0]);
      pushKeyEdge(kReturn, true);
      break;
    case 2:
      logf("menu", "launcher type test: editing %d", int(s.textEditing));
      pushText(path.c_str());
      break;
    case 3:
      pushKeyEdge(kReturn, true);
      break;
    case 5:
      logf("menu", "launcher type test: disc 1 '%s', row %d", settings::get().disc_path.c_str(), s.rowSel[0]);
      pushKeyEdge(kReturn, true);
      break;
    default:
      pushKeyEdge(kReturn, false);
      break;
  }
}

void padSelfTest() {
  releaseKeys();
  if (!automatedRun() || !envFlag("J5_MENU_PAD_TEST")) return;
  PadTest& t = s_pad;
  if (!t.started) {
    t.started = true;
    sdl3::VirtualJoystickDesc desc{};
    desc.version = sizeof desc;
    desc.type = sdl3::JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = 6;
    desc.nbuttons = 26;
    desc.name = "Quorvane test pad";
    const sdl3::JoystickID id = sdl3::AttachVirtualJoystick(&desc);
    if (id) t.joystick = sdl3::OpenJoystick(id);
    logf("menu", "pad test: virtual gamepad %u %s", unsigned(id), t.joystick ? "attached" : sdl3::GetError());
    return;
  }
  if (!t.joystick) return;
  const int k = ++t.k;
  sdl3::Joystick* j = t.joystick;
  struct Press {
    int at;
    int button;
  };
  // B, which closes, comes within the demo's own frames (see the cheat test).
  static constexpr Press kPresses[] = {{40, 10},  {60, 10},  {80, 9},  {100, 10}, {140, 11},
                                       {160, 13}, {200, 12}, {220, 0}, {236, 1}};
  // A press is let go once the menu has read it held (8 frames on at the
  // latest): a hold of a fixed number of frames outlasts the menu's repeat
  // delay when frames come slowly, as behind a slow device.
  const auto& keys = state().navKey;
  const bool read = std::any_of(std::begin(keys), std::end(keys), [](const State::NavKey& key) { return key.held; });
  if ((t.heldButton >= 0 || t.heldAxis >= 0) && k > t.heldSince && (read || k >= t.heldSince + 8)) {
    if (t.heldButton >= 0) sdl3::SetJoystickVirtualButton(j, t.heldButton, false);
    if (t.heldAxis >= 0) sdl3::SetJoystickVirtualAxis(j, t.heldAxis, 0);
    t.heldButton = t.heldAxis = -1;
  }
  auto hold = [&](int button, int axis) {
    t.heldButton = button;
    t.heldAxis = axis;
    t.heldSince = k;
  };
  for (const Press& p : kPresses) {
    if (k != p.at) continue;
    sdl3::SetJoystickVirtualButton(j, p.button, true);
    hold(p.button, -1);
  }
  if (k == 120) {
    sdl3::SetJoystickVirtualAxis(j, 1, 32767);
    hold(-1, 1);
  }
  if (k == 180) {
    sdl3::SetJoystickVirtualAxis(j, 0, -32768);
    hold(-1, 0);
  }
  if (state().launcher && k == 300) {
    sdl3::SetJoystickVirtualButton(j, 6, true);
    t.startPressed = true;
  }
  if (state().launcher && k == 304) sdl3::SetJoystickVirtualButton(j, 6, false);
  static constexpr struct {
    int at;
    const char* name;
  } kLogs[] = {{30, "start"},       {55, "RB"},          {75, "RB"},        {95, "LB"},
               {115, "RB"},         {135, "stick down"}, {155, "d-pad up"}, {175, "d-pad left"},
               {195, "stick left"}, {215, "d-pad down"}, {235, "A"},        {275, "B"}};
  for (const auto& l : kLogs)
    if (k == l.at) padLog(l.name);
  if (k == 310 && t.startPressed)
    logf("menu", "pad test START: launcher %s", state().launcher ? "still open" : "closed, game started");
}

}  // namespace rt::gfx::menu
