/*
 * Builds the text shown for a bound input and decides whether two inputs overlap. Buttons go from
 * the most specific name to the most general: the label printed on the pad's face, the name used
 * by the pad's family, then a generic table. Axes choose by family in one step. Without a gamepad
 * the family is Other, so generic names come out. The functions keep no state, and the string
 * views they return point to literals, so they stay valid.
 */
#include "zezedo/lib/input/names.hpp"

#include "platform/sdl/input/keyboard.h"

namespace zezedo::binding {
namespace {

using T = sdl3::GamepadType;

// Groups pad types that share button names. Other takes every type without names of its own and
// leads to the generic ones.
enum class Family { Other, Xbox360, XboxOne, PlayStation3, PlayStation4, PlayStation5, Nintendo, GameCube };

Family family(T type) {
  switch (type) {
    case sdl3::GAMEPAD_TYPE_XBOX360: return Family::Xbox360;
    case sdl3::GAMEPAD_TYPE_XBOXONE: return Family::XboxOne;
    case sdl3::GAMEPAD_TYPE_PS3: return Family::PlayStation3;
    case sdl3::GAMEPAD_TYPE_PS4: return Family::PlayStation4;
    case sdl3::GAMEPAD_TYPE_PS5: return Family::PlayStation5;
    // The Pro controller, single Joy-Cons and a pair all share one set of names.
    case sdl3::GAMEPAD_TYPE_NINTENDO_SWITCH_PRO:
    case sdl3::GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
    case sdl3::GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
    case sdl3::GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return Family::Nintendo;
    case sdl3::GAMEPAD_TYPE_GAMECUBE: return Family::GameCube;
    default: return Family::Other;
  }
}

bool playstation(Family f) {
  return f == Family::PlayStation3 || f == Family::PlayStation4 || f == Family::PlayStation5;
}
bool xbox(Family f) { return f == Family::Xbox360 || f == Family::XboxOne; }

// Indexed directly by SDL's button number, so the order must follow SDL's enum and there must be
// an entry for each value below GAMEPAD_BUTTON_COUNT. button_label checks that range before it
// gets here.
constexpr std::string_view kButtonNames[] = {
    "South",          "East",          "West",          "North",         "Back",          "Guide",
    "Start",          "Left Stick",    "Right Stick",   "Left Shoulder", "Right Shoulder", "D-Pad Up",
    "D-Pad Down",     "D-Pad Left",    "D-Pad Right",   "Misc Button 1", "Right Paddle 1", "Left Paddle 1",
    "Right Paddle 2", "Left Paddle 2", "Touchpad",      "Misc Button 2", "Misc Button 3", "Misc Button 4",
    "Misc Button 5",  "Misc Button 6"};

// The family's own name for a button, or empty for the generic one.
std::string_view family_name(Family f, int button) {
  // A break out of any case reaches the empty return at the end, so a family without a special
  // name falls back to the generic table.
  switch (button) {
    case sdl3::GAMEPAD_BUTTON_LEFT_STICK:
      if (playstation(f)) return "L3";
      if (f == Family::GameCube) return "Control Stick";
      break;
    case sdl3::GAMEPAD_BUTTON_RIGHT_STICK:
      if (playstation(f)) return "R3";
      if (f == Family::GameCube) return "C Stick";
      break;
    case sdl3::GAMEPAD_BUTTON_LEFT_SHOULDER:
      if (xbox(f)) return "LB";
      if (playstation(f)) return "L1";
      if (f == Family::Nintendo) return "L";
      break;
    case sdl3::GAMEPAD_BUTTON_RIGHT_SHOULDER:
      if (xbox(f)) return "RB";
      if (playstation(f)) return "R1";
      if (f == Family::Nintendo) return "R";
      // There is no GameCube case for the left shoulder, which therefore reads "Left Shoulder".
      if (f == Family::GameCube) return "Z";
      break;
    // SDL2 reports no third and fourth misc buttons; SDL3's GameCube
    // mapping puts the digital L and R there.
    case sdl3::GAMEPAD_BUTTON_MISC3:
      if (f == Family::GameCube) return "L";
      break;
    case sdl3::GAMEPAD_BUTTON_MISC4:
      if (f == Family::GameCube) return "R";
      break;
    case sdl3::GAMEPAD_BUTTON_BACK:
      // GameCube and Other have no entry here and get the generic "Back".
      switch (f) {
        case Family::Xbox360: return "Back";
        case Family::XboxOne: return "View";
        case Family::PlayStation3: return "Select";
        case Family::PlayStation4: return "Share";
        case Family::PlayStation5: return "Create";
        case Family::Nintendo: return "Minus";
        default: break;
      }
      break;
    case sdl3::GAMEPAD_BUTTON_START:
      switch (f) {
        case Family::Xbox360: return "Start";
        case Family::XboxOne: return "Menu";
        case Family::PlayStation3: return "Start";
        case Family::PlayStation4:
        case Family::PlayStation5: return "Options";
        case Family::Nintendo: return "Plus";
        case Family::GameCube: return "Start/Pause";
        default: break;
      }
      break;
    default: break;
  }
  return {};
}

// Empty for a button with no known face label, which tells button_label to try the family name
// next.
std::string_view face_label(sdl3::GamepadButtonLabel label) {
  switch (label) {
    case sdl3::GAMEPAD_BUTTON_LABEL_A: return "A";
    case sdl3::GAMEPAD_BUTTON_LABEL_B: return "B";
    case sdl3::GAMEPAD_BUTTON_LABEL_X: return "X";
    case sdl3::GAMEPAD_BUTTON_LABEL_Y: return "Y";
    case sdl3::GAMEPAD_BUTTON_LABEL_CROSS: return "Cross";
    case sdl3::GAMEPAD_BUTTON_LABEL_CIRCLE: return "Circle";
    case sdl3::GAMEPAD_BUTTON_LABEL_SQUARE: return "Square";
    case sdl3::GAMEPAD_BUTTON_LABEL_TRIANGLE: return "Triangle";
    default: return {};
  }
}

}  // namespace

sdl3::GamepadType gamepad_type(sdl3::Gamepad* gamepad) {
  // Accepts null, so callers may ask for names when no pad is connected.
  return gamepad ? sdl3::GetGamepadType(gamepad) : sdl3::GAMEPAD_TYPE_UNKNOWN;
}

// On a PS5 pad the south button gives "Cross" from its face label, the left shoulder has none and
// gives "L1" from the family, and D-pad up has neither and gives "D-Pad Up". With no pad the south
// button is "South".
std::string_view button_label(sdl3::Gamepad* gamepad, sdl3::GamepadButton button) {
  const int b = int(button);
  if (b < 0 || b >= sdl3::GAMEPAD_BUTTON_COUNT) return "Unbound";
  if (gamepad) {
    // The pad itself is asked because one position carries different letters: south is A on an
    // Xbox pad but B on a Nintendo one.
    const std::string_view face = face_label(sdl3::GetGamepadButtonLabel(gamepad, button));
    if (!face.empty()) return face;
  }
  const std::string_view own = family_name(family(gamepad_type(gamepad)), b);
  return own.empty() ? kButtonNames[b] : own;
}

std::string_view axis_label(sdl3::Gamepad* gamepad, sdl3::GamepadAxis axis) {
  const Family f = family(gamepad_type(gamepad));
  switch (int(axis)) {
    case sdl3::GAMEPAD_AXIS_LEFTX: return f == Family::GameCube ? "Control Stick X" : "Left Stick X";
    case sdl3::GAMEPAD_AXIS_LEFTY: return f == Family::GameCube ? "Control Stick Y" : "Left Stick Y";
    case sdl3::GAMEPAD_AXIS_RIGHTX: return f == Family::GameCube ? "C Stick X" : "Right Stick X";
    case sdl3::GAMEPAD_AXIS_RIGHTY: return f == Family::GameCube ? "C Stick Y" : "Right Stick Y";
    case sdl3::GAMEPAD_AXIS_LEFT_TRIGGER:
    case sdl3::GAMEPAD_AXIS_RIGHT_TRIGGER: {
      const bool left = axis == sdl3::GAMEPAD_AXIS_LEFT_TRIGGER;
      if (xbox(f)) return left ? "LT" : "RT";
      if (playstation(f)) return left ? "L2" : "R2";
      if (f == Family::Nintendo) return left ? "ZL" : "ZR";
      // The same words as for the digital L and R in family_name, so on a GameCube pad the label
      // alone does not tell the analog trigger from its click.
      if (f == Family::GameCube) return left ? "L" : "R";
      return left ? "Left Trigger" : "Right Trigger";
    }
    default: return "Unknown Control";
  }
}

std::string input_label(const PhysicalInput& input, sdl3::Gamepad* gamepad) {
  // SDL returns an empty string, not null, for a scancode without a name, so the conversion to
  // std::string holds but the label can be empty.
  if (const auto* k = std::get_if<PhysicalInput::Key>(&input.data)) return sdl3::GetScancodeName(k->scancode);
  if (const auto* m = std::get_if<PhysicalInput::MouseButton>(&input.data)) {
    // Indexed by SDL's mouse button number, which starts at 1 for the left button; 0 means none.
    // Numbers past the table are spelled out, so 6 gives "Mouse 6".
    static constexpr const char* kMouse[] = {"Unbound", "Mouse Left", "Mouse Middle", "Mouse Right", "Mouse X1",
                                             "Mouse X2"};
    return m->button <= 5 ? kMouse[m->button] : "Mouse " + std::to_string(m->button);
  }
  if (const auto* b = std::get_if<PhysicalInput::GamepadButton>(&input.data))
    return std::string(button_label(gamepad, sdl3::GamepadButton(b->button)));
  // The other kinds have returned by now, so this must be an axis. std::get throws for anything
  // else, so a new kind of input needs its own branch above.
  const auto& a = std::get<PhysicalInput::GamepadAxis>(input.data);
  std::string label(axis_label(gamepad, sdl3::GamepadAxis(a.axis)));
  // The four stick axes come before the triggers in SDL's enum, so this test picks out the sticks.
  // Left stick X with Positive reads "Left Stick X+", with Full just "Left Stick X"; a trigger
  // never gets a sign.
  if (a.axis <= sdl3::GAMEPAD_AXIS_RIGHTY && a.direction != AxisDirection::Full)
    label += a.direction == AxisDirection::Positive ? "+" : "-";
  return label;
}

// Tells whether two inputs overlap rather than whether they are equal, and ignores which source
// they belong to. Full matches both halves of an axis, yet Positive does not match Negative, so
// the relation is not transitive and cannot serve as the equality of a hash table or for grouping.
bool same_input(const PhysicalInput& a, const PhysicalInput& b) {
  if (a.data.index() != b.data.index()) return false;
  if (const auto* x = std::get_if<PhysicalInput::GamepadAxis>(&a.data)) {
    // The kinds were found equal above, so this std::get cannot throw.
    const auto& y = std::get<PhysicalInput::GamepadAxis>(b.data);
    return x->axis == y.axis && (x->direction == y.direction || x->direction == AxisDirection::Full ||
                                 y.direction == AxisDirection::Full);
  }
  return a.data == b.data;
}

}  // namespace zezedo::binding
