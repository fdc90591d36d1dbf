// The binding editor's rules: stick halves narrowed and cleared, the
// trigger threshold, which inputs end a capture, and a captured key taken
// off the other controls of the keyboard profile.
#include "menu/bindings.h"

#include <gtest/gtest.h>

#include "zezedo/lib/input/pad/controls.hpp"

namespace rt::gfx::menu {
namespace {

using zezedo::binding::AxisDirection;

PhysicalInput axis(u32 a, AxisDirection d = AxisDirection::Full) { return {0, PhysicalInput::GamepadAxis{a, d}}; }
PhysicalInput key(u32 sc) { return {0, PhysicalInput::Key{sc}}; }
Binding bound(PhysicalInput i, float scale) {
  Binding b;
  b.input = i;
  b.scale = scale;
  return b;
}

TEST(BindingRules, AStickHalfNarrowsAFullAxisToTheOtherHalf) {
  // The stick's Y axis in full (SDL's Y grows downwards, so scale -1), and
  // a new input for STICK UP.
  const std::vector<Binding> now = {bound(axis(1), -1), bound(key(26), 1), bound(key(22), -1)};
  const std::vector<Binding> up = replaceHalf(now, axis(3, AxisDirection::Negative), 7, +1);
  ASSERT_EQ(up.size(), 3u);
  // The full axis now drives only STICK DOWN: its positive half, scale -1.
  EXPECT_EQ(up[0].input, axis(1, AxisDirection::Positive));
  EXPECT_EQ(up[0].scale, -1);
  EXPECT_EQ(up[1].input, key(22));  // W (up, scale +1) went, S stays
  EXPECT_EQ(up[2].input, axis(3, AxisDirection::Negative));
  EXPECT_EQ(up[2].scale, 1);
  EXPECT_EQ(up[2].control, 7u);
  EXPECT_EQ(up[2].threshold, 0.5f);
  // Clearing STICK LEFT keeps STICK RIGHT's positive bindings only.
  const std::vector<Binding> x = {bound(axis(0), 1), bound(key(7), 1), bound(key(4), -1)};
  const std::vector<Binding> left = clearHalf(x, -1);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].input, key(7));
  EXPECT_TRUE(shownOnRow(bound(axis(0), 1), -1));
  EXPECT_FALSE(shownOnRow(bound(key(7), 1), -1));
}

TEST(BindingRules, TriggerAxesTakeTheProfilesThreshold) {
  const std::vector<ControlRow> rows = controlRows();
  ASSERT_EQ(rows.size(), 20u);
  const ControlRow& l = rows[6];
  ASSERT_STREQ(l.label, "L TRIGGER");
  EXPECT_FLOAT_EQ(captureThreshold(l, axis(4, AxisDirection::Positive), nullptr), 0.9506821f);
  zezedo::pad::ProfileSettings s;
  s.leftTriggerThreshold = 0.7f;
  s.rightTriggerThreshold = 0.3f;
  EXPECT_FLOAT_EQ(captureThreshold(l, axis(4, AxisDirection::Positive), &s), 0.7f);
  EXPECT_FLOAT_EQ(captureThreshold(rows[7], axis(5, AxisDirection::Positive), &s), 0.3f);
  EXPECT_FLOAT_EQ(captureThreshold(l, axis(1, AxisDirection::Positive), &s), 0.5f);
  EXPECT_FLOAT_EQ(captureThreshold(rows[0], axis(4, AxisDirection::Positive), &s), 0.5f);
  EXPECT_EQ(rows[12].direction, +1);
  EXPECT_EQ(rows[14].direction, -1);
}

TEST(BindingRules, EscAndTheOtherDeviceNeverBindAnything) {
  struct Case {
    PhysicalInput input;
    bool pad;
    CaptureVerdict want;
  } cases[] = {
      {key(41), false, CaptureVerdict::Cancel},
      {key(58), true, CaptureVerdict::Cancel},
      {{0, PhysicalInput::MouseButton{1}}, false, CaptureVerdict::Cancel},
      {{0, PhysicalInput::GamepadButton{4}}, true, CaptureVerdict::Cancel},
      {key(4), false, CaptureVerdict::Take},
      {key(4), true, CaptureVerdict::Rearm},
      {{0, PhysicalInput::GamepadButton{0}}, false, CaptureVerdict::Rearm},
      {{0, PhysicalInput::GamepadButton{0}}, true, CaptureVerdict::Take},
      {axis(4, AxisDirection::Positive), true, CaptureVerdict::Take},
  };
  for (const Case& c : cases) EXPECT_EQ(judgeCapture(c.input, c.pad), c.want) << int(c.want);
}

TEST(BindingRules, ACapturedKeyLeavesEveryOtherControl) {
  const zezedo::pad::ProfileTarget kb{zezedo::pad::ProfileTarget::Keyboard, 3};
  const std::vector<ControlRow> rows = controlRows();
  applyCapture(kb, rows[1], key(44));  // B
  EXPECT_NE(bindingText(kb, rows[1], nullptr), "-");
  applyCapture(kb, rows[0], key(44));  // A
  EXPECT_EQ(bindingText(kb, rows[1], nullptr), "-");
  EXPECT_EQ(zezedo::pad::bindings_for_control(kb, rows[0].control).size(), 1u);
  clearRow(kb, rows[0]);
  EXPECT_EQ(bindingText(kb, rows[0], nullptr), "-");
  zezedo::pad::reset_to_defaults(kb);
}

}  // namespace
}  // namespace rt::gfx::menu
