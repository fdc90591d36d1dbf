// The binding editor's rules over zezedo's profiles.
#include "menu/bindings.h"

#include "zezedo/lib/input/names.hpp"
#include "zezedo/lib/input/pad/controls.hpp"

namespace rt::gfx::menu {

namespace {

using zezedo::binding::AxisDirection;

// SDL's numbers for these keys, the Back button and the trigger axes.
constexpr u32 kScancodeEscape = 41, kScancodeF1 = 58, kPadBack = 4, kAxisTriggerLeft = 4, kAxisTriggerRight = 5;
// zezedo's default, for a target without a profile.
constexpr float kTriggerThreshold = 0.9506821f;

// Null for anything but a gamepad axis. The pointer leads into `i`, so it must not outlive it.
const PhysicalInput::GamepadAxis* axisOf(const PhysicalInput& i) {
  return std::get_if<PhysicalInput::GamepadAxis>(&i.data);
}

bool fullAxis(const Binding& b) {
  const auto* a = axisOf(b.input);
  return a && a->direction == AxisDirection::Full;
}

}  // namespace

// The two halves of a stick axis share one control and differ in direction alone, so a change to
// one row has to preserve the other half's bindings.
std::vector<ControlRow> controlRows() {
  const zezedo::pad::PadControls& c = zezedo::pad::controls();
  return {
      {"A", c.a, 0, 0},
      {"B", c.b, 0, 0},
      {"X", c.x, 0, 0},
      {"Y", c.y, 0, 0},
      {"Z", c.z, 0, 0},
      {"START", c.start, 0, 0},
      {"L TRIGGER", c.l, c.trigger_l, 0},
      {"R TRIGGER", c.r, c.trigger_r, 0},
      {"D-PAD UP", c.up, 0, 0},
      {"D-PAD DOWN", c.down, 0, 0},
      {"D-PAD LEFT", c.left, 0, 0},
      {"D-PAD RIGHT", c.right, 0, 0},
      {"STICK UP", c.left_y, 0, +1},
      {"STICK DOWN", c.left_y, 0, -1},
      {"STICK LEFT", c.left_x, 0, -1},
      {"STICK RIGHT", c.left_x, 0, +1},
      {"C-STICK UP", c.right_y, 0, +1},
      {"C-STICK DOWN", c.right_y, 0, -1},
      {"C-STICK LEFT", c.right_x, 0, -1},
      {"C-STICK RIGHT", c.right_x, 0, +1},
  };
}

// A scale of 0 counts as positive, in agreement with shownOnRow; the two must sort bindings alike.
int bindingSide(const Binding& b) {
  if (fullAxis(b)) return 0;
  return b.scale >= 0 ? 1 : -1;
}

bool shownOnRow(const Binding& b, int direction) {
  // A full axis drives both halves and therefore appears on both rows.
  if (direction == 0 || fullAxis(b)) return true;
  return direction > 0 ? b.scale >= 0 : b.scale < 0;
}

std::vector<Binding> replaceHalf(const std::vector<Binding>& current, const PhysicalInput& input, u64 control,
                                 int direction) {
  std::vector<Binding> out;
  // Copied by value because a full axis is altered before it is kept. `direction` has to be +1 or
  // -1.
  for (Binding b : current) {
    if (bindingSide(b) == direction) continue;
    if (fullAxis(b)) {
      // The axis keeps the half that drives the other direction.
      auto& axis = std::get<PhysicalInput::GamepadAxis>(b.input.data);
      // Picks the physical half that already drove the other direction. Replacing +1 on a full
      // axis with scale 1 keeps the Negative half; with scale -1, an inverted axis, it keeps the
      // Positive one. Both end with scale -1.
      axis.direction = b.scale * float(-direction) > 0 ? AxisDirection::Positive : AxisDirection::Negative;
      b.scale = float(-direction);
    }
    out.push_back(b);
  }
  Binding added;
  added.input = input;
  added.control = control;
  added.deadZone = 0;
  added.scale = float(direction);
  added.threshold = 0.5f;
  out.push_back(added);
  return out;
}

std::vector<Binding> clearHalf(const std::vector<Binding>& current, int direction) {
  std::vector<Binding> out;
  for (const Binding& b : current)
    if (bindingSide(b) == -direction) out.push_back(b);
  return out;
}

// The row decides which trigger threshold applies, not the physical axis: the right trigger
// captured on the L row gets the left threshold. Other inputs and rows use 0.5.
float captureThreshold(const ControlRow& row, const PhysicalInput& input,
                       const zezedo::pad::ProfileSettings* settings) {
  const auto* axis = axisOf(input);
  if (!row.analog || !axis || (axis->axis != kAxisTriggerLeft && axis->axis != kAxisTriggerRight)) return 0.5f;
  if (!settings) return kTriggerThreshold;
  return row.analog == zezedo::pad::controls().trigger_l ? settings->leftTriggerThreshold
                                                         : settings->rightTriggerThreshold;
}

// The cancelling inputs are tested before the device kind, so Back cancels even while the keyboard
// is shown, and Esc even while the pad is.
CaptureVerdict judgeCapture(const PhysicalInput& input, bool padShown) {
  if (const auto* k = std::get_if<PhysicalInput::Key>(&input.data)) {
    if (k->scancode == kScancodeEscape || k->scancode == kScancodeF1) return CaptureVerdict::Cancel;
    return padShown ? CaptureVerdict::Rearm : CaptureVerdict::Take;
  }
  if (std::holds_alternative<PhysicalInput::MouseButton>(input.data)) return CaptureVerdict::Cancel;
  if (const auto* b = std::get_if<PhysicalInput::GamepadButton>(&input.data); b && b->button == kPadBack)
    return CaptureVerdict::Cancel;
  return padShown ? CaptureVerdict::Take : CaptureVerdict::Rearm;
}

// Inputs are joined with " / ", and on a stick row those of the opposite half are left out.
std::string bindingText(zezedo::pad::ProfileTarget target, const ControlRow& row, sdl3::Gamepad* gamepad) {
  std::string out;
  for (const Binding& b : zezedo::pad::bindings_for_control(target, row.control)) {
    if (!shownOnRow(b, row.direction)) continue;
    if (!out.empty()) out += " / ";
    out += zezedo::binding::input_label(b.input, gamepad);
  }
  return out.empty() ? "-" : out;
}

void applyCapture(zezedo::pad::ProfileTarget target, const ControlRow& row, const PhysicalInput& input) {
  if (row.direction != 0) {
    // set_binding takes the control's whole list, which covers both stick halves, so the current
    // list is read and merged first.
    zezedo::pad::set_binding(target, row.control,
                             replaceHalf(zezedo::pad::bindings_for_control(target, row.control), input, row.control,
                                         row.direction));
    return;
  }
  const zezedo::pad::Profile* p = zezedo::pad::profile(target);
  Binding b;
  b.input = input;
  // Without a profile the null settings make captureThreshold fall back to the default trigger
  // threshold.
  b.threshold = captureThreshold(row, input, p ? &p->settings : nullptr);
  zezedo::pad::rebind(target, row.control, b, zezedo::pad::ConflictPolicy::Reassign);
  // The trigger's analog value follows the same input.
  if (row.analog) zezedo::pad::rebind(target, row.analog, input, zezedo::pad::ConflictPolicy::Allow);
}

void clearRow(zezedo::pad::ProfileTarget target, const ControlRow& row) {
  if (row.direction != 0) {
    zezedo::pad::set_binding(target, row.control,
                             clearHalf(zezedo::pad::bindings_for_control(target, row.control), row.direction));
    return;
  }
  // An empty list unbinds the control. A trigger row clears its analog control as well, or the
  // analog value would go on following the old input.
  zezedo::pad::set_binding(target, row.control, std::vector<Binding>{});
  if (row.analog) zezedo::pad::set_binding(target, row.analog, std::vector<Binding>{});
}

}  // namespace rt::gfx::menu
