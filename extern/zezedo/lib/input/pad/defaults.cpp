/*
 * Turns button and axis tables into bindings of the PAD controls, both for a connected gamepad and
 * for the migration of older files. default_pad_bindings() picks a button table by gamepad type,
 * lets convert() fill a map keyed by control name, flattens that map and appends the extended
 * buttons. convert() finds each target through control_for_button() or axis_control() and leaves
 * the storing to add(). The bindings carry source 0, not the source that was asked about.
 */
#include "zezedo/lib/input/pad/defaults.hpp"

#include "zezedo/lib/input/gamepad.hpp"
#include "zezedo/lib/input/pad/controls.hpp"
#include "zezedo/lib/input/router.hpp"

namespace zezedo::pad::detail {

using binding::Binding;
using binding::PhysicalInput;

namespace {

constexpr uint32_t U = kUnmapped;
// Start comes before Z here, unlike in kButtons. The keyboard migration compares a file's entries
// with this order position by position, so a change here makes it skip those ports.
constexpr uint16_t kOrder[12] = {PAD_BUTTON_A,     PAD_BUTTON_B,    PAD_BUTTON_X,    PAD_BUTTON_Y,
                                 PAD_BUTTON_START, PAD_TRIGGER_Z,   PAD_TRIGGER_L,   PAD_TRIGGER_R,
                                 PAD_BUTTON_UP,    PAD_BUTTON_DOWN, PAD_BUTTON_LEFT, PAD_BUTTON_RIGHT};

// SDL buttons for A, B, X, Y, Start, Z, L, R, Up, Down, Left, Right.
constexpr ButtonTable table(const uint32_t (&sdl)[12]) {
  ButtonTable t{};
  for (int i = 0; i < 12; ++i) t[i] = {sdl[i], kOrder[i]};
  return t;
}

constexpr AxisTable axes() {
  // Entry i drives PADAxis i. For i = 3 this gives SDL axis 1 with sign 1: stick down in SDL's
  // terms, which is the console's negative left y.
  constexpr int32_t kAxis[10] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 5};
  // SDL's y grows downward, the console's upward.
  constexpr int32_t kSign[10] = {1, -1, -1, 1, 1, -1, -1, 1, 1, 1};
  AxisTable t{};
  for (uint32_t i = 0; i < 10; ++i) t[i] = {{kAxis[i], kSign[i]}, -1, i};
  return t;
}

constexpr uint16_t kProductNsoGameCube = 0x2073;

}  // namespace

// Positions 7 and 8 are L and R. Where they hold U, no button is bound to them and the trigger
// axes stand alone.
const ButtonTable g_defaultButtonsStandard = table({0, 1, 2, 3, 6, 10, U, U, 11, 12, 13, 14});
const ButtonTable g_defaultButtonsXBox360 = table({0, 2, 1, 3, 6, 10, U, U, 11, 12, 13, 14});
const ButtonTable g_defaultButtonsGamecube = table({0, 2, 1, 3, 6, 10, 22, 23, 11, 12, 13, 14});
const ButtonTable g_defaultButtonsNSOGamecube = table({0, 2, 1, 3, 6, 4, 9, 10, 11, 12, 13, 14});
const ButtonTable g_defaultButtonsProCon = table({0, 1, 2, 3, 6, 10, U, U, 11, 12, 13, 14});
const AxisTable g_defaultAxes = axes();

void add(BindingMap& map, uint64_t control, const std::optional<PhysicalInput>& input, float scale) {
  const binding::ControlDescriptor* d = binding::describe_control(control);
  if (!d) return;
  // The lookup creates the entry before the input is tested, so a control without input still gets
  // an empty list.
  std::vector<Binding>& list = map[d->name];
  if (!input) return;
  Binding b;
  b.input = *input;
  b.input.source = 0;
  b.control = control;
  b.scale = scale;
  list.push_back(std::move(b));
}

AxisControl axis_control(uint32_t padAxis) {
  const PadControls& c = controls();
  const uint64_t ids[10] = {c.left_x,  c.left_x,  c.left_y,  c.left_y,    c.right_x,
                            c.right_x, c.right_y, c.right_y, c.trigger_l, c.trigger_r};
  if (padAxis >= 10) return {};
  // Below 8 the odd values are the negative halves: 3 gives left_y with scale -1, while 8 gives
  // trigger_l with scale 1.
  const bool negative = padAxis < 8 && padAxis % 2 == 1;
  return {ids[padAxis], negative ? -1.0f : 1.0f};
}

void convert(BindingMap& map, bool emulateTriggers, const ButtonTable& buttons, const AxisTable& axisTable,
             bool keepUnmapped) {
  for (const PADButtonMapping& m : buttons) {
    const uint64_t control = control_for_button(m.padButton);
    // A mapped L or R is still bound when triggers are emulated; an unmapped one gets no entry at
    // all, not even an empty one with keepUnmapped.
    if (emulateTriggers && m.nativeButton == kUnmapped) {
      // The trigger axes produce L and R then.
      if (m.padButton == PAD_TRIGGER_L || m.padButton == PAD_TRIGGER_R) continue;
      if (keepUnmapped) add(map, control, std::nullopt, 1);
    } else if (m.nativeButton <= 25) {
      add(map, control, PhysicalInput{0, PhysicalInput::GamepadButton{m.nativeButton}}, 1);
    } else if (keepUnmapped) {
      add(map, control, std::nullopt, 1);
    }
  }
  // Both halves of a stick axis append to the same control, so left_x ends up with two bindings,
  // scaled 1 and -1.
  for (const PADAxisMapping& m : axisTable) {
    const AxisControl target = axis_control(m.padAxis);
    if (target.control == 0) continue;
    std::optional<PhysicalInput> input;
    // A valid axis wins over the button. With neither in range the input stays empty, and add()
    // still creates the entry, whatever keepUnmapped says.
    if (m.nativeAxis.axis >= 0 && m.nativeAxis.axis <= 5)
      input = PhysicalInput{0, PhysicalInput::GamepadAxis{uint32_t(m.nativeAxis.axis),
                                                          m.nativeAxis.sign == -1 ? binding::AxisDirection::Negative
                                                                                  : binding::AxisDirection::Positive}};
    else if (m.nativeButton >= 0 && m.nativeButton <= 25)
      input = PhysicalInput{0, PhysicalInput::GamepadButton{uint32_t(m.nativeButton)}};
    add(map, target.control, input, target.scale);
  }
}

std::vector<Binding> default_pad_bindings(uint64_t source) {
  const uint32_t instance = input::gamepad_for_source(source);
  auto it = instance ? gamepad::g_GameControllers.find(instance) : gamepad::g_GameControllers.end();
  if (it == gamepad::g_GameControllers.end()) return {};
  const gamepad::GameController& c = it->second;

  const ButtonTable* buttons = &g_defaultButtonsStandard;
  switch (sdl3::GetGamepadType(c.gamepad)) {
    case sdl3::GAMEPAD_TYPE_XBOX360:
    case sdl3::GAMEPAD_TYPE_XBOXONE:
      buttons = &g_defaultButtonsXBox360;
      break;
    case sdl3::GAMEPAD_TYPE_NINTENDO_SWITCH_PRO:
      // Both pads come under the same SDL type here, so the product id has to tell them apart.
      buttons = c.pid == kProductNsoGameCube ? &g_defaultButtonsNSOGamecube : &g_defaultButtonsProCon;
      break;
    case sdl3::GAMEPAD_TYPE_GAMECUBE:
      buttons = &g_defaultButtonsGamecube;
      break;
    default:
      break;
  }
  BindingMap scratch;
  convert(scratch, !(c.isGameCubeAdapter || c.pid == kProductNsoGameCube), *buttons, g_defaultAxes, false);

  std::vector<Binding> out;
  // The map is sorted by name, so the bindings come out in name order; the names can be dropped
  // because each binding holds its control id.
  for (auto& [name, list] : scratch) out.insert(out.end(), list.begin(), list.end());
  const auto ext = controls().ext();
  for (size_t n = 0; n < ext.size(); ++n) {
    Binding b;
    b.input = PhysicalInput{0, PhysicalInput::GamepadButton{kExtButtons[n].sdlButton}};
    b.control = ext[n];
    out.push_back(std::move(b));
  }
  return out;
}

}  // namespace zezedo::pad::detail
