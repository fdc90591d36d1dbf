#pragma once
// The binding editor's rules: the twenty controller rows, which bindings a
// row shows, what a captured input replaces and which inputs a capture
// takes. The profiles themselves are zezedo's.
#include <optional>
#include <string>
#include <vector>

#include "platform/sdl/input/gamepad.h"
#include "runtime/base/types.h"
#include "zezedo/lib/input/binding/bindings.hpp"
#include "zezedo/lib/input/pad/profiles.hpp"

namespace rt::gfx::menu {

using zezedo::binding::Binding;
using zezedo::binding::PhysicalInput;

struct ControlRow {
  const char* label;
  u64 control;
  u64 analog;     // the trigger's analog control, else 0
  int direction;  // +1 / -1 for a stick half, 0 for buttons and triggers
};
std::vector<ControlRow> controlRows();

// 0 for a gamepad axis bound in full, else the sign of the scale.
int bindingSide(const Binding& b);
// Whether a binding of the row's control shows on a row of `direction`.
bool shownOnRow(const Binding& b, int direction);
// A stick half's new list: bindings of the other half kept (a full axis
// narrowed to it), the new input appended.
std::vector<Binding> replaceHalf(const std::vector<Binding>& current, const PhysicalInput& input, u64 control,
                                 int direction);
// A stick half cleared: only the other half's bindings stay.
std::vector<Binding> clearHalf(const std::vector<Binding>& current, int direction);
// The digital threshold of a captured input on a row: a trigger's own axis
// uses the profile's trigger threshold.
float captureThreshold(const ControlRow& row, const PhysicalInput& input,
                       const zezedo::pad::ProfileSettings* settings);

enum class CaptureVerdict { Cancel, Rearm, Take };
// Esc, F1, a mouse button or the pad's Back cancel; an input of the other
// kind of device is ignored.
CaptureVerdict judgeCapture(const PhysicalInput& input, bool padShown);

// The row's value text ("-" for none) and the changes, in `target`'s profile.
std::string bindingText(zezedo::pad::ProfileTarget target, const ControlRow& row, sdl3::Gamepad* gamepad);
void applyCapture(zezedo::pad::ProfileTarget target, const ControlRow& row, const PhysicalInput& input);
void clearRow(zezedo::pad::ProfileTarget target, const ControlRow& row);

}  // namespace rt::gfx::menu
