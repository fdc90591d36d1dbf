// The 33 PAD controls, their record bits, and the older configuration's
// tables turned into bindings.
#include "zezedo/lib/input/pad/controls.hpp"

#include <gtest/gtest.h>

#include "fresh.h"
#include "pad_fixture.h"
#include "zezedo/lib/input/binding/state.hpp"
#include "zezedo/lib/input/pad/defaults.hpp"
#include "zezedo/lib/input/router.hpp"

namespace {

using namespace zezedo::pad;
using namespace zezedo::pad::detail;
using zezedo::binding::AxisDirection;
using zezedo::binding::ControlKind;
using zezedo::input::InputEvent;

struct Expected {
  const char* name;
  ControlKind kind;
};
// The order is the order of registration: entry n has id n + 1. The extended controls start at
// index 18, which is id 19, and the bit test below relies on that offset too.
const Expected kTable[33] = {
    {"zezedo.pad.a", ControlKind::Digital},
    {"zezedo.pad.b", ControlKind::Digital},
    {"zezedo.pad.x", ControlKind::Digital},
    {"zezedo.pad.y", ControlKind::Digital},
    {"zezedo.pad.z", ControlKind::Digital},
    {"zezedo.pad.start", ControlKind::Digital},
    {"zezedo.pad.l", ControlKind::Digital},
    {"zezedo.pad.r", ControlKind::Digital},
    {"zezedo.pad.up", ControlKind::Digital},
    {"zezedo.pad.down", ControlKind::Digital},
    {"zezedo.pad.left", ControlKind::Digital},
    {"zezedo.pad.right", ControlKind::Digital},
    {"zezedo.pad.left_x", ControlKind::Analog},
    {"zezedo.pad.left_y", ControlKind::Analog},
    {"zezedo.pad.right_x", ControlKind::Analog},
    {"zezedo.pad.right_y", ControlKind::Analog},
    {"zezedo.pad.trigger_l", ControlKind::Analog},
    {"zezedo.pad.trigger_r", ControlKind::Analog},
    {"zezedo.pad.ext.back", ControlKind::Digital},
    {"zezedo.pad.ext.guide", ControlKind::Digital},
    {"zezedo.pad.ext.misc1", ControlKind::Digital},
    {"zezedo.pad.ext.misc2", ControlKind::Digital},
    {"zezedo.pad.ext.misc3", ControlKind::Digital},
    {"zezedo.pad.ext.misc4", ControlKind::Digital},
    {"zezedo.pad.ext.misc5", ControlKind::Digital},
    {"zezedo.pad.ext.misc6", ControlKind::Digital},
    {"zezedo.pad.ext.right_paddle1", ControlKind::Digital},
    {"zezedo.pad.ext.left_paddle1", ControlKind::Digital},
    {"zezedo.pad.ext.right_paddle2", ControlKind::Digital},
    {"zezedo.pad.ext.left_paddle2", ControlKind::Digital},
    {"zezedo.pad.ext.right_stick", ControlKind::Digital},
    {"zezedo.pad.ext.left_stick", ControlKind::Digital},
    {"zezedo.pad.ext.touchpad", ControlKind::Digital},
};

// Ids and the generation count last as long as the process, and other tests here call controls()
// as well. The first run therefore only starts a child and passes on its verdict; the checks below
// run in that child. The name given to runFresh must stay equal to this test's own name, or the
// filter finds nothing.
TEST(PadControls, AreIdsOneToThirtyThreeInAFreshRegistry) {
  if (!inputtest::inFreshProcess()) {
    std::string out;
    EXPECT_TRUE(inputtest::runFresh("PadControls.AreIdsOneToThirtyThreeInAFreshRegistry", &out)) << out;
    return;
  }
  // Must come before the first controls() call, which registers all 33 controls and raises the
  // count by one for each.
  ASSERT_EQ(zezedo::binding::control_generation(), 0u);
  const PadControls& c = controls();
  EXPECT_EQ(zezedo::binding::control_generation(), 33u);
  for (uint64_t id = 1; id <= 33; ++id) {
    const zezedo::binding::ControlDescriptor* d = zezedo::binding::describe_control(id);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name, kTable[id - 1].name);
    EXPECT_EQ(d->kind, kTable[id - 1].kind) << d->name;
    EXPECT_EQ(d->group, "");
  }
  EXPECT_EQ(c.a, 1u);
  EXPECT_EQ(c.trigger_r, 18u);
  const auto ext = c.ext();
  // Runs from 19 to 33, directly after trigger_r at 18.
  for (size_t n = 0; n < ext.size(); ++n) EXPECT_EQ(ext[n], 19 + n);
  EXPECT_EQ(&controls(), &c);
  EXPECT_EQ(zezedo::binding::control_generation(), 33u) << "a second call registers nothing";
}

TEST(PadControls, OneRecordBitNamesOneControl) {
  // Registers the controls first, because the expected ids are looked up by name.
  controls();
  struct Case {
    uint16_t bit;
    const char* name;  // null: no control
  };
  // Exactly one known bit has to be set. 0x0110 is z and a together and gives 0, as do an empty
  // mask and bits that belong to no control in the record.
  const Case cases[] = {{0x0001, "zezedo.pad.left"},
                        {0x0002, "zezedo.pad.right"},
                        {0x0004, "zezedo.pad.down"},
                        {0x0008, "zezedo.pad.up"},
                        {0x0010, "zezedo.pad.z"},
                        {0x0020, "zezedo.pad.r"},
                        {0x0040, "zezedo.pad.l"},
                        {0x0100, "zezedo.pad.a"},
                        {0x0200, "zezedo.pad.b"},
                        {0x0400, "zezedo.pad.x"},
                        {0x0800, "zezedo.pad.y"},
                        {0x1000, "zezedo.pad.start"},
                        {0x0000, nullptr},
                        {0x0110, nullptr},
                        {0x0080, nullptr},
                        {0x2000, nullptr},
                        {0x8000, nullptr}};
  for (const Case& c : cases)
    EXPECT_EQ(control_for_button(c.bit), c.name ? zezedo::binding::find_control(c.name) : 0u) << std::hex << c.bit;
  // Fifteen consecutive bits, from 1 << 13 to 1 << 27, in the order of the table's extended
  // entries. 0x2000 names a control here but none in control_for_button, so the two masks must not
  // be mixed up.
  const uint32_t extBits[15] = {0x2000,   0x4000,   0x8000,   0x10000,   0x20000,   0x40000,   0x80000,  0x100000,
                                0x200000, 0x400000, 0x800000, 0x1000000, 0x2000000, 0x4000000, 0x8000000};
  for (size_t n = 0; n < 15; ++n)
    EXPECT_EQ(control_for_ext_button(extBits[n]), zezedo::binding::find_control(kTable[18 + n].name));
  EXPECT_EQ(control_for_ext_button(0), 0u);
  // Two valid bits at once, 0x2000 and 0x4000, name nothing; the next value is one bit past the
  // last extended control.
  EXPECT_EQ(control_for_ext_button(0x6000), 0u);
  EXPECT_EQ(control_for_ext_button(0x10000000), 0u);
  EXPECT_EQ(control_for_ext_button(0x1000), 0u) << "Start is a record button, not an extended one";
}

// The tables as the profiles and the migration use them.
TEST(PadTables, ConvertIntoBindingsOfTheControls) {
  const PadControls& c = controls();
  BindingMap map;
  // With true as the second argument the digital l and r get no entry in the map at all, unlike an
  // entry whose list is empty.
  convert(map, true, g_defaultButtonsStandard, g_defaultAxes, false);
  EXPECT_EQ(map.count("zezedo.pad.l"), 0u) << "the trigger produces L then";
  EXPECT_EQ(map.count("zezedo.pad.r"), 0u);
  EXPECT_EQ(padtest::describe(map.at("zezedo.pad.a")), std::vector<std::string>{"pad button 0"});
  EXPECT_EQ(padtest::describe(map.at("zezedo.pad.z")), std::vector<std::string>{"pad button 10"});
  EXPECT_EQ(padtest::describe(map.at("zezedo.pad.start")), std::vector<std::string>{"pad button 6"});
  // A stick axis becomes two bindings, one for each half. For left_x the negative half is scaled
  // by -1 so that left stays negative; for left_y the halves swap roles, because SDL's y grows
  // downwards.
  EXPECT_EQ(padtest::describe(map.at("zezedo.pad.left_x")), (std::vector<std::string>{"axis 0 +", "axis 0 - x-1"}));
  EXPECT_EQ(padtest::describe(map.at("zezedo.pad.left_y")), (std::vector<std::string>{"axis 1 -", "axis 1 + x-1"}));
  EXPECT_EQ(padtest::describe(map.at("zezedo.pad.trigger_r")), std::vector<std::string>{"axis 5 +"});
  for (const auto& [name, list] : map)
    for (const auto& b : list) {
      // Source 0 ties the binding to no particular pad; the next test puts a real source id in its
      // place before using the bindings.
      EXPECT_EQ(b.input.source, 0u);
      EXPECT_EQ(b.control, zezedo::binding::find_control(name));
      EXPECT_EQ(b.threshold, 0.5f);
    }

  BindingMap kept;
  convert(kept, false, g_defaultButtonsXBox360, g_defaultAxes, true);
  EXPECT_TRUE(kept.at("zezedo.pad.l").empty()) << "kept without an input";
  EXPECT_EQ(padtest::describe(kept.at("zezedo.pad.b")), std::vector<std::string>{"pad button 2"});

  // Odd tables: an axis by button, an axis with nothing, an axis past 9.
  AxisTable axes = g_defaultAxes;
  // Entry 8 has no axis and falls back to button 9. Entry 9 has neither, so its control stays in
  // the map with an empty list. Entry 0 points at axis 12, which is out of range, so left_x loses
  // its positive half and keeps the negative one.
  axes[8] = {{-1, 1}, 9, PAD_AXIS_TRIGGER_L};
  axes[9] = {{-1, 1}, -1, PAD_AXIS_TRIGGER_R};
  axes[0].padAxis = 12;
  BindingMap odd;
  convert(odd, false, g_defaultButtonsGamecube, axes, false);
  EXPECT_EQ(padtest::describe(odd.at("zezedo.pad.trigger_l")), std::vector<std::string>{"pad button 9"});
  EXPECT_TRUE(odd.at("zezedo.pad.trigger_r").empty());
  EXPECT_EQ(padtest::describe(odd.at("zezedo.pad.left_x")), std::vector<std::string>{"axis 0 - x-1"});
  EXPECT_EQ(padtest::describe(odd.at("zezedo.pad.l")), std::vector<std::string>{"pad button 22"});
  (void)c;
}

// Pushing the left stick up (SDL's y negative) gives a positive left_y.
TEST(PadTables, TheDefaultAxesPointUpAndRight) {
  BindingMap map;
  convert(map, true, g_defaultButtonsStandard, g_defaultAxes, false);
  std::vector<zezedo::binding::Binding> all;
  for (auto& [name, list] : map)
    for (auto b : list) {
      // The loop works on copies, so the map keeps source 0. The 9 has to equal the source id in
      // the events below for the bindings to apply.
      b.input.source = 9;
      all.push_back(b);
    }
  zezedo::binding::State s(std::make_shared<const zezedo::binding::BindingSet>(zezedo::binding::BindingSet{all}));
  // Feeds one axis position into the state, as if it came from pad 9.
  auto axis = [&](uint32_t a, float v) {
    InputEvent e;
    e.source = {9, zezedo::input::InputSource::Kind::Gamepad, zezedo::input::InputSource::Origin::Native};
    e.data = InputEvent::AxisChanged{a, v};
    s.process(e);
  };
  const PadControls& c = controls();
  // Only the negative half of axis 1 answers, giving +0.5. At 0.25 that half drops back to zero
  // and the other one gives 0.25 * -1 = -0.25, which also shows that the threshold of 0.5 does not
  // cut off analog values.
  axis(1, -0.5f);
  EXPECT_FLOAT_EQ(s.value(c.left_y), 0.5f);
  axis(1, 0.25f);
  EXPECT_FLOAT_EQ(s.value(c.left_y), -0.25f);
  // The x axis keeps its sign, unlike the y axis after it, where -1.0 becomes 1.0.
  axis(2, -0.75f);
  EXPECT_FLOAT_EQ(s.value(c.right_x), -0.75f);
  axis(3, -1.0f);
  EXPECT_FLOAT_EQ(s.value(c.right_y), 1.0f);
  axis(4, 0.6f);
  EXPECT_FLOAT_EQ(s.value(c.trigger_l), 0.6f);
}

}  // namespace
