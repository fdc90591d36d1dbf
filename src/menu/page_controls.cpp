// The CONTROLS page: touch controls, layouts, the sticks' response, button
// prompts, the state slot, then the binding editor for hotkeys and the
// GameCube controller.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "gfx/neighbours.h"
#include "gfx/prompts.h"
#include "input/gyro.h"
#include "input/hotkeys.h"
#include "input/neighbours.h"
#include "menu/bindings.h"
#include "menu/menu.h"
#include "menu/menu_internal.h"
#include "menu/touch/layout.h"
#include "platform/sdl/input/gamepad.h"
#include "platform/sdl/input/keyboard.h"
#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "runtime/hw/gfx_calls.h"
#include "zezedo/lib/input/capture.hpp"
#include "zezedo/lib/input/gamepad.hpp"
#include "zezedo/lib/input/pad/identity.hpp"

namespace rt::gfx::menu {

namespace {

// A guest timebase count: 10,125,000 ticks for 0.25 s means 40,500,000 a second. It is added to
// tbNow() to make the navBackTb deadline, so it must stay in guest ticks, not milliseconds.
constexpr u64 kQuietTicks = 10'125'000;  // 0.25 s of guest time
// Indexed by the hotkey action number that is passed to hotkeys::captureStart, label and clear.
// The order is fixed: stateRows takes action 0 as save and 1 as load.
constexpr const char* kHotkeyLabels[6] = {"Save state", "Load state", "Next slot", "Previous slot",
                                          "Texture packs on / off", "Log marker"};

// Set by the capture callback, taken by the next page frame.
struct Capture {
  // One callback sets one of these three. captureFrame looks at rearm first, then at captured and
  // cancel together.
  bool rearm = false, captured = false, cancel = false;
  PhysicalInput input;
  // What hotkeys::capturing() said on the last page frame; captureFrame compares it with the
  // present answer to notice the frame on which a hotkey capture ends.
  bool hotkeyWasCapturing = false;
};
// At file scope because onCaptured is handed over as a plain function that receives nothing but
// the input, so it has no other way to reach the page.
Capture s_capture;

// The controls take part in play only with J5_TOUCH: elsewhere their rows
// would change nothing.
bool touchScreen() {
  // The environment is read once, on the first call; a later change of the variable has no effect
  // until the next start.
  static const bool on = envFlag("J5_TOUCH");
  return on;
}

// The open gamepad behind the first port, or null when the port has no controller or its entry
// holds no open gamepad. editorRows uses it for the controller's name and for the binding texts.
sdl3::Gamepad* portOneGamepad() {
  const u64 source = zezedo::pad::port_controller(0);
  if (!source) return nullptr;
  for (auto& [id, c] : zezedo::gamepad::g_GameControllers)
    if (c.gamepad && u64(id) == source) return c.gamepad;
  return nullptr;
}

// Which profile the editor reads and writes. It follows the Remap row and is worked out anew at
// each call, so the controller profile is that of whatever sits on the first port at that moment.
// The keyboard uses id 0.
zezedo::pad::ProfileTarget target() {
  if (state().padDevice)
    return {zezedo::pad::ProfileTarget::Controller, zezedo::pad::port_controller(0)};
  return {zezedo::pad::ProfileTarget::Keyboard, 0};
}

// Only notes the verdict; binding, saving and arming again are left to captureFrame. The device
// being edited goes into the judgement, so the same input can be judged differently for keyboard
// and controller.
void onCaptured(const PhysicalInput& input) {
  switch (judgeCapture(input, state().padDevice)) {
    case CaptureVerdict::Cancel:
      s_capture.cancel = true;
      break;
    case CaptureVerdict::Rearm:
      s_capture.rearm = true;
      break;
    case CaptureVerdict::Take:
      // Meaningful only while captured is set: armCapture clears the flags but leaves the old
      // input in place.
      s_capture.input = input;
      s_capture.captured = true;
      break;
  }
}

// The flags are cleared before the callback is registered, so an answer left from an earlier
// capture can't end the new one.
void armCapture() {
  s_capture.rearm = s_capture.captured = s_capture.cancel = false;
  zezedo::binding::capture_next(onCaptured);
}

// True while a key or button that can choose a row is down. captureFrame waits for it to turn
// false before it listens, or the press that chose the row would itself be captured. Mouse buttons
// are not counted, so a clicked row starts listening on the next frame.
bool confirmHeld() {
  const ImGuiIO& io = ImGui::GetIO();
  return state().navKey[kAccept].held || io.KeysDown[sdl3::SCANCODE_RETURN] || io.KeysDown[88] ||
         io.KeysDown[sdl3::SCANCODE_SPACE];
}

// The captures' bookkeeping, before the rows.
void captureFrame() {
  State& st = state();
  // The same list editorRows draws from; captureRow and pendingCapture are indexes into it.
  const std::vector<ControlRow> rows = controlRows();
  // An input that was turned down keeps captureRow as it is: the row goes on showing that it
  // waits, and the next input is asked for.
  if (st.captureRow >= 0 && s_capture.rearm) {
    armCapture();
  } else if (st.captureRow >= 0 && (s_capture.captured || s_capture.cancel)) {
    // A cancel skips this block but shares the clean-up below. The index is checked against the
    // list as it is now, not as it was when the capture began.
    if (s_capture.captured && st.captureRow < int(rows.size())) {
      applyCapture(target(), rows[size_t(st.captureRow)], s_capture.input);
      zezedo::pad::save_profiles();
      logf("menu", "bound %s", rows[size_t(st.captureRow)].label);
    }
    // -1 stands for no row, here and in pendingCapture and pendingHotkey.
    st.captureRow = -1;
    s_capture.rearm = s_capture.captured = s_capture.cancel = false;
    // The key that ended the capture neither moves nor closes the menu.
    st.navBackTb = tbNow() + kQuietTicks;
  }
  // Read once, so both kinds of pending capture are judged by the same state of the keys.
  const bool held = confirmHeld();
  // Enter on row 3 sets pendingCapture to 3. While Enter stays down nothing happens; on the first
  // frame with it up, captureRow becomes 3, pendingCapture goes back to -1 and the capture is
  // armed.
  if (st.pendingCapture >= 0 && !held) {
    st.captureRow = st.pendingCapture;
    st.pendingCapture = -1;
    armCapture();
  }
  // Hotkeys wait for the release in the same way, then hand over to the hotkeys module, which runs
  // its own capture. The click that chose the row can't cancel it: that click belongs to an
  // earlier frame than the start.
  if (st.pendingHotkey >= 0 && !held) {
    hotkeys::captureStart(st.pendingHotkey, st.padDevice);
    st.pendingHotkey = -1;
  } else if (hotkeys::capturing() && (ImGui::IsMouseClicked(0) || ImGui::IsMouseClicked(1))) {
    hotkeys::captureCancel();
  }
  // Runs on each frame of this page. capturing() is read after it, so a capture that ends in this
  // tick is noticed at once.
  hotkeys::captureTick();
  const bool capturing = hotkeys::capturing();
  // The step from capturing to not capturing, however it came about, starts the quiet time.
  // editorRows tests the same deadline before it lets a hotkey row act.
  if (s_capture.hotkeyWasCapturing && !capturing) st.navBackTb = tbNow() + kQuietTicks;
  s_capture.hotkeyWasCapturing = capturing;
}

// A row that picks one of the names 0 to last; the array must hold last + 1 entries. It marks the
// settings as changed itself, so callers use the result only for work of their own.
bool selector3(const char* label, const char* id, const char* help, int& value, int last, const char* const* names) {
  const bool selected = rowBegin(label, help);
  // Keeps a stored number that is out of range from indexing past the names: 7 with last 2 shows
  // names[2]. The comparison below is with the stored 7, not the clamped 2, so the corrected
  // number is then written back.
  const int pos = std::clamp(value, 0, last);
  const int click = selector(id, names[pos], pos > 0, pos < last, selected);
  const int next = selectorStep(pos, 0, last, click, selected);
  if (next == value) return false;
  value = next;
  state().changed = true;
  return true;
}

void touchRows(settings::Settings& s) {
  if (!touchScreen()) return;
  State& st = state();
  heading("TOUCH CONTROLS");
  if (toggleRow("On-screen controls", s.touch_controls,
                "Buttons over the picture for playing by touch. They show when the screen is touched and hide while "
                "a controller or the keyboard is used."))
    st.changed = true;
  if (percentRow("Size", s.touch_size,
                 "How big the on-screen controls are (each one can be sized on its own in Arrange controls).", 60, 160,
                 10))
    st.changed = true;
  if (percentRow("Opacity", s.touch_opacity, "How much of the picture shows through the on-screen controls.", 20, 100,
                 5))
    st.changed = true;
  // In the launcher there is no game picture to arrange the controls over, so the row only
  // explains where to do it.
  if (st.launcher) {
    infoRow("Arrange controls", "IN GAME",
            "Start the game, then open this page with the menu button: the controls are arranged over the picture.",
            rgba(kDim), rgba(kPhosphor));
  } else if (buttonRow("Arrange controls", "ARRANGE",
                       "Move, size or hide each control over the picture: drag one to move it; tap one, then "
                       "SMALLER, BIGGER or HIDE. DONE (or Back) keeps the layout.",
                       rgba(kPale))) {
    // Closing the menu ends every capture, the browser, the disc page, the
    // confirmations and text editing.
    if (hotkeys::capturing()) hotkeys::captureCancel();
    logf("menu", "arrange the touch controls: close");
    // The menu closes before the layout editor starts, since the editor works over the bare
    // picture.
    setOpen(false);
    touchEditStart();
  }
  // An empty layout string is the default layout, so there is something to reset only when it
  // holds text.
  const bool changedLayout = !s.touch_layout.empty();
  // buttonRow comes first in the condition so that the row is drawn either way; with the default
  // layout a press does nothing.
  if (buttonRow("Default layout", changedLayout ? "RESET" : "AS IS",
                "Every on-screen control back where it started, at its first size, and shown.", rgba(kPale)) &&
      changedLayout) {
    touchLayoutReset();
    toast("TOUCH CONTROLS: THE DEFAULT LAYOUT", 2.5);
  }
}

// The position in each name table is the number stored in the settings. For the keyboard 0 is
// layout B, 1 is layout A and 2 the GameCube keys; editorRows relies on those numbers, so new
// names can't be put in between.
void layoutRows(settings::Settings& s) {
  static constexpr const char* kButtons[] = {"KVR2", "GAMECUBE"};
  static constexpr const char* kLower[] = {"OFF", "L3", "R3", "L3 OR R3"};
  static constexpr const char* kKeyboard[] = {"LAYOUT B (KEYS + MOUSE)", "LAYOUT A (KEYBOARD)", "GAMECUBE KEYS"};
  heading("BUTTON LAYOUT");
  selector3("Controller layout", "buttons",
            "KVR2: as in Korvath 2 (Trevanine). GameCube: the GameCube buttons as bound below.", s.button_layout, 1,
            kButtons);
  selector3("Lower weapon", "lower",
            "A click of the stick while holding the weapon puts it down without firing, as L3 does in the "
            "Trevanine.",
            s.lower_weapon, 3, kLower);
  selector3("Keyboard layout", "keyboard", "The keyboard and mouse as in Korvath 2 (Trevanine), or GameCube keys.",
            s.keyboard_layout, 2, kKeyboard);
  // Mouse look belongs to layouts A and B. The selector above has already stored its choice, so
  // this row comes or goes on the same frame.
  if (s.keyboard_layout != 2 &&
      percentRow("Mouse look speed", s.mouse_speed,
                 "How far the view turns for a move of the mouse in first-person view.", 25, 400, 5))
    state().changed = true;
}

void stickRows(settings::Settings& s) {
  // In the order of settings::StickCurve, because the position is cast straight to the enum.
  static constexpr const char* kCurves[] = {"Smooth", "Linear", "GameCube"};
  State& st = state();
  heading("CONTROL STICK");
  if (percentRow("Sensitivity", s.stick_sensitivity, "How much the control stick (your left stick) steers.", 25, 200,
                 5))
    st.changed = true;
  // selector3 needs an int to change, so the enum is copied out and written back only when the
  // choice differs.
  int curve = int(s.stick_curve);
  if (selector3("Response", "curve", "How fast the view turns for how far the stick goes when you aim in first person.",
                curve, 2, kCurves))
    s.stick_curve = settings::StickCurve(curve);
  if (percentRow("Deadzone", s.stick_deadzone, "How far the control stick moves before anything happens.", 0, 50, 1))
    st.changed = true;
  if (toggleRow("Run on diagonals", s.diagonal_run,
                "On: a full push of the stick runs in every direction. Off: as on the GameCube."))
    st.changed = true;
  if (toggleRow("Invert Y axis", s.invert_y, "First-person view: stick up looks down and down looks up."))
    st.changed = true;
  stickMeter(true);
  heading("C-STICK");
  if (percentRow("C-stick sensitivity", s.cstick_sensitivity, "How much the C-stick (your right stick) moves.", 25,
                 200, 5))
    st.changed = true;
  if (percentRow("C-stick deadzone", s.cstick_deadzone, "How far the C-stick moves before anything happens.", 0, 50,
                 1))
    st.changed = true;
  stickMeter(false);
  heading("TRIGGERS");
  triggerMeter();
  // In the order of settings::ButtonPrompts, for the same cast as the response curve.
  static constexpr const char* kPrompts[] = {"AUTOMATIC", "XBOX", "PLAYSTATION", "GAMECUBE"};
  heading("ON-SCREEN BUTTONS");
  int prompts = int(s.button_prompts);
  if (selector3("Button prompts", "prompts", "The buttons the game shows in its prompts.", prompts, 3, kPrompts)) {
    s.button_prompts = settings::ButtonPrompts(prompts);
    // The game's prompts change at once, not at the next half-second check.
    buttonIconsUpdate();
    promptTextUpdate();
  }
}

// A gyro speed: arrows and left / right step by 10 within 10 to 400; accept
// leaves it.
void gyroSpeedRow(const char* label, const char* id, int& value, const char* help) {
  const bool selected = rowBegin(label, help);
  char text[16];
  std::snprintf(text, sizeof text, "%d%%", value);
  const int click = selector(id, text, value > 10, value < 400, selected);
  // A click on an arrow and a step from the keys or pad count alike, 10 for each, and the clamp
  // holds the ends: 395 and a step right gives 405, cut to 400. At 10 a step left gives 0, cut
  // back to 10, which counts as no change.
  const int next = std::clamp(value + 10 * (click + (selected ? state().in.step : 0)), 10, 400);
  if (next == value) return;
  value = next;
  state().changed = true;
}

void gyroButtonRow(settings::Settings& s) {
  const char* help =
      "The button for While held, Button toggles and Off while held, from those the gyro's controller has. Touches "
      "keep the gyro on while a finger rests: the Steam Deck's left stick touch (the stick you look around with), a "
      "DualSense's or DualShock 4's touchpad.";
  // Bit i stands for gyro::kButtons[i], so the list below holds just the buttons this controller
  // offers.
  const u32 bits = gyro::availableButtons();
  // choices turns a position in the row into an index of kButtons. With bits 2, 5 and 9 set it
  // holds 2, 5, 9 and n is 3; if the setting names button 5, pos is 1. pos stays -1 when the
  // setting names a button the controller lacks.
  int choices[13], n = 0, pos = -1;
  for (int i = 0; i < 13; ++i) {
    if (!(bits & (1u << i))) continue;
    if (s.gyro_button == gyro::kButtons[i].key) pos = n;
    choices[n++] = i;
  }
  // The button shown is the one in effect, which need not be the one in the settings. When there
  // is none, the stored key is shown as it is.
  const int effective = gyro::effectiveButton();
  const std::string value = effective >= 0 && effective < 13 ? gyro::kButtons[effective].label : s.gyro_button;
  // With no buttons to choose from there is no selector, and the stored setting is left alone for
  // a controller that has it.
  if (n == 0) {
    infoRow("Gyro button", value, help, rgba(kPale), rgba(kPhosphor));
    return;
  }
  const bool selected = rowBegin("Gyro button", help);
  const int shown = pos < 0 ? 0 : pos;
  // The left arrow is also lit when the setting is not in the list, because left then has
  // something to do: it takes the first button.
  const int click = selector("gyrobutton", value.c_str(), shown > 0 || pos < 0, shown < n - 1, selected);
  // Without this test, merely drawing the row would replace a setting the controller lacks with
  // its first button, as shown is 0 in that case.
  const bool acted = click != 0 || (selected && (state().in.step != 0 || state().in.accept));
  if (!acted) return;
  // A setting the controller lacks counts from its first button: left takes
  // the first, right and accept the second.
  int next = selectorStep(shown, 0, n - 1, click, selected);
  if (pos < 0 && (click < 0 || (selected && state().in.step < 0))) next = 0;
  const char* key = gyro::kButtons[choices[next]].key;
  if (s.gyro_button == key) return;
  s.gyro_button = key;
  state().changed = true;
}

void gyroRows(settings::Settings& s) {
  // In the order of settings::GyroMode, so the selector's position can be cast to the enum.
  // selector3 below is given last = 4 to match these five names.
  const char* const kModes[] = {settings::gyroModeName(settings::GyroMode(0)), settings::gyroModeName(settings::GyroMode(1)),
                                settings::gyroModeName(settings::GyroMode(2)), settings::gyroModeName(settings::GyroMode(3)),
                                settings::gyroModeName(settings::GyroMode(4))};
  heading("GYRO AIMING");
  std::string help =
      "Turn and tilt the controller to look around and aim in first-person view (RB held, or the GameCube Z "
      "button), on top of the stick. Walking, crawling, menus and cutscenes are left alone. ";
  const std::string name = gyro::controllerName();
  if (!name.empty())
    help += "Gyro: " + name + ".";
  else
    help += "No controller with a gyro found (a Steam Deck, DualSense, DualShock 4 or Switch Pro Controller has one; "
            "Xbox controllers do not). Steam Input hides it: turn Steam Input off for Quorvane (Properties > "
            "Controller).";
  int mode = int(s.gyro);
  if (selector3("Gyro aiming", "gyro", help.c_str(), mode, 4, kModes)) s.gyro = settings::GyroMode(mode);
  gyroButtonRow(s);
  gyroSpeedRow("Gyro turning", "gyrox", s.gyro_speed_x,
               "How far the view turns left / right for a turn of the controller: 100% as far as the controller (up "
               "to the game's own limit, about 200 degrees a second).");
  gyroSpeedRow("Gyro pitch", "gyroy", s.gyro_speed_y,
               "How far the view goes up / down for a tilt of the controller: 100% as far as the controller.");
  if (toggleRow("Invert gyro pitch", s.gyro_invert_y,
                "Off: tilting the top of the controller toward you looks up. On: it looks down."))
    state().changed = true;
}

void stateRows(settings::Settings& s) {
  State& st = state();
  heading("SAVE STATES");
  const bool selected =
      rowBegin("State slot", "The slot the save state hotkeys use (the next / previous slot hotkeys change it too). "
                             "States are kept in your Quorvane folder, states.");
  // A stored slot outside 1 to 8 is shown as the nearest end, and the comparison with the stored
  // number below then writes it back: 12 becomes 8.
  const int slot = std::clamp(s.state_slot, 1, 8);
  const std::string info = input::slotInfo(slot);
  char value[128];
  std::snprintf(value, sizeof value, "SLOT %d   %s", slot, info.empty() ? "EMPTY" : info.c_str());
  const int click = selector("slot", value, slot > 1, slot < 8, selected);
  const int next = selectorStep(slot, 1, 8, click, selected);
  if (next != s.state_slot) {
    s.state_slot = next;
    st.changed = true;
  }
  // 1 asks for a save and 2, below, for a load. The slot is read from the settings after the
  // selector has stored its choice, so it is in range and matches the row above.
  if (buttonRow("Save state now", "SAVE", "Saves the game as it is right now into the slot.", rgba(kPale)))
    input::stateRequest(1, s.state_slot);
  if (buttonRow("Load state now", "LOAD", "Puts the game back the way it was saved in the slot.", rgba(kPale)))
    input::stateRequest(2, s.state_slot);
  char keys[256];
  // The label strings are temporaries, but they last until the end of this call, so their c_str()
  // pointers hold. A text too long for the buffer is cut, not overrun.
  std::snprintf(keys, sizeof keys, "   Controller: %s saves, %s loads        Keyboard: %s saves, %s loads",
                hotkeys::label(0, true).c_str(), hotkeys::label(1, true).c_str(), hotkeys::label(0, false).c_str(),
                hotkeys::label(1, false).c_str());
  noteText(keys, rgba(kLeaf));
}

// Rows here never start a capture themselves. A press only sets pendingCapture or pendingHotkey,
// and captureFrame takes it from there on a later frame.
void editorRows(settings::Settings& s) {
  State& st = state();
  heading("INPUT DEVICE");
  {
    static constexpr const char* kDevices[] = {"KEYBOARD", "CONTROLLER"};
    int device = st.padDevice ? 1 : 0;
    const bool selected = rowBegin("Remap", "Which device's bindings this page shows and changes.");
    const int click = selector("device", kDevices[device], device > 0, device < 1, selected);
    const int next = selectorStep(device, 0, 1, click, selected);
    // Only the page's own state changes, not a setting, so nothing is marked as changed.
    if (next != device) st.padDevice = next == 1;
  }
  // Taken after the selector, so switching to the controller with none connected counts on this
  // very frame. The reset row is still drawn then, but a press is ignored.
  const bool noPad = st.padDevice && zezedo::pad::port_controller(0) == 0;
  if (buttonRow("Reset to defaults", "RESET", "Puts back the original bindings and hotkeys of the device shown.",
                rgba(kPale)) &&
      !noPad) {
    zezedo::pad::reset_to_defaults(target());
    zezedo::pad::save_profiles();
    hotkeys::resetDefaults(st.padDevice);
  }
  if (noPad) {
    ImGui::TextDisabled("No controller connected.");
    return;
  }
  sdl3::Gamepad* pad = st.padDevice ? portOneGamepad() : nullptr;
  if (st.padDevice) {
    // The name can be null even for an open gamepad; the plain word stands in for it.
    const char* name = pad ? sdl3::GetGamepadName(pad) : nullptr;
    ImGui::TextDisabled("%s", name ? name : "Controller");
  }
  // Bindings and hotkeys block each other: while either kind is waiting or listening, no row of
  // either list can start or clear anything.
  const bool bindingBusy = st.captureRow >= 0 || st.pendingCapture >= 0;
  const bool hotkeyBusy = st.pendingHotkey >= 0 || hotkeys::capturing();
  heading("HOTKEYS");
  const std::string padHelp = "Press A (or click), then hold the buttons together - Back + RB - and let go. X or a "
                              "right-click clears it.";
  const char* keyHelp =
      "Press Enter (or click), then hold the keys together and let go. Delete or a right-click clears it. Esc cancels.";
  for (int a = 0; a < 6; ++a) {
    // The 100 keeps these ids apart from the binding rows below, which count from 0.
    ImGui::PushID(100 + a);
    const bool waiting = st.pendingHotkey == a || (hotkeys::capturing() && hotkeys::captureAction() == a);
    const std::string value = waiting ? "HOLD, THEN LET GO..." : hotkeys::label(a, st.padDevice);
    // buttonRow reports a press, not whether the row is selected, so this is worked out before the
    // call from the row counter.
    const bool selected = st.rowSel[st.section] == st.row;
    const bool pressed = buttonRow(kHotkeyLabels[a], value.c_str(), st.padDevice ? padHelp.c_str() : keyHelp,
                                   waiting ? rgba(kPhosphor) : rgba(kPale));
    // The quiet time counts as busy too. A right-click that cancels a hotkey capture in
    // captureFrame therefore doesn't go on to clear the row under the mouse on the same frame; 0
    // means no deadline was set.
    const bool busy = bindingBusy || hotkeyBusy || (st.navBackTb != 0 && tbNow() < st.navBackTb);
    if (!busy && pressed) st.pendingHotkey = a;
    // IsItemHovered asks about the last item drawn, so this has to follow buttonRow directly.
    if (!busy && ((selected && st.in.clear) || (ImGui::IsItemHovered() && ImGui::IsMouseClicked(1))))
      hotkeys::clear(a, st.padDevice);
    ImGui::PopID();
  }
  // Layouts A and B have fixed keys, so a read-only table takes the place of the binding rows.
  if (!st.padDevice && s.keyboard_layout != 2) {
    heading(s.keyboard_layout == 1 ? "KEYBOARD: LAYOUT A" : "KEYBOARD AND MOUSE: LAYOUT B");
    // Each row is the action, then its keys in layout B, then in layout A. Punch, for one, is F in
    // B and H in A.
    static constexpr const char* kRows[13][3] = {
        {"Move / walk", "W A S D / LEFT SHIFT + W A S D", "W A S D / LEFT SHIFT + W A S D"},
        {"Crawl (a roll while running)", "SPACE", "SPACE"},
        {"Punch", "F", "H"},
        {"Action", "E", "E"},
        {"Weapon (hold to aim, let go to fire)", "LEFT CLICK", "U"},
        {"First person view (hold)", "WHEEL CLICK / C", "F"},
        {"Look around in first person", "MOUSE", "MOUSE"},
        {"Items: switch / window (hold)", "Q", "1 / 9"},
        {"Weapons: switch / window (hold)", "R", "2 / 0"},
        {"Corner view", "I J K L", "I J K L"},
        {"Pause", "2", "TAB"},
        {"Tallcom", "1 / TAB", "ESC"},
        {"Menus: confirm / cancel", "H, ENTER / SPACE, BACKSPACE", "H, ENTER / SPACE, BACKSPACE"},
    };
    for (const auto& r : kRows)
      infoRow(r[0], r[s.keyboard_layout == 1 ? 2 : 1],
              "Korvath 2's Trevanine layout (Keyboard layout above). Choose GameCube keys there to bind keys "
              "yourself.",
              rgba(kPale), rgba(kPhosphor));
    return;
  }
  heading("GAMECUBE CONTROLLER");
  // In the same order as in captureFrame: the index stored on a press here is the one looked up
  // there when the input arrives.
  const std::vector<ControlRow> rows = controlRows();
  const std::string help = "Press A / Enter (or click), then the new key or button. X / Delete or a right-click "
                           "clears it. Back / Esc cancels.";
  for (size_t i = 0; i < rows.size(); ++i) {
    ImGui::PushID(int(i));
    const bool waiting = st.captureRow == int(i) || st.pendingCapture == int(i);
    const std::string value = waiting ? "PRESS A KEY OR BUTTON..." : bindingText(target(), rows[i], pad);
    const bool selected = st.rowSel[st.section] == st.row;
    const bool pressed =
        buttonRow(rows[i].label, value.c_str(), help.c_str(), waiting ? rgba(kPhosphor) : rgba(kPale));
    const bool free = !bindingBusy && !hotkeyBusy;
    if (free && pressed) st.pendingCapture = int(i);
    if (free && ((selected && st.in.clear) || (ImGui::IsItemHovered() && ImGui::IsMouseClicked(1)))) {
      // Saved straight away, like a captured binding; profiles are kept apart from the settings
      // that state().changed marks.
      clearRow(target(), rows[i]);
      zezedo::pad::save_profiles();
    }
    ImGui::PopID();
  }
}

}  // namespace

// captureFrame goes first so that a binding captured since the last frame is already applied when
// editorRows draws it. The order of the rest is the order on the page.
void pageControls(settings::Settings& s) {
  captureFrame();
  touchRows(s);
  layoutRows(s);
  stickRows(s);
  gyroRows(s);
  stateRows(s);
  editorRows(s);
}

}  // namespace rt::gfx::menu
