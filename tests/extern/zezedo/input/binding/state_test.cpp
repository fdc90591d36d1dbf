// The control registry and the binding evaluator on events made by hand
// (no router, no SDL): tables of inputs and the values they give.
#include "zezedo/lib/input/binding/state.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fresh.h"
#include "zezedo/lib/input/router.hpp"

namespace {

using namespace zezedo::binding;
using zezedo::input::InputEvent;
using zezedo::input::InputSource;
using zezedo::input::PointerPhase;
using Reason = ControlChange::Reason;

// Source ids. A binding names the source it listens to, so an event reaches it only if it carries
// the same id.
constexpr uint64_t kKeyboard = 2, kMouse = 3, kTouch = 4, kPad = 9;

// Registering the same name and kind again returns the id already given, so the tests can call
// these helpers as often as they like within one process.
uint64_t digital() { return register_control({"test.digital", ControlKind::Digital, ""}); }
uint64_t analog() { return register_control({"test.analog", ControlKind::Analog, ""}); }
uint64_t other_digital() { return register_control({"test.other", ControlKind::Digital, ""}); }

InputEvent event(uint64_t source, InputSource::Kind kind) {
  InputEvent e;
  e.source = {source, kind, InputSource::Origin::Native};
  return e;
}
InputEvent key(uint32_t scancode, bool down) {
  InputEvent e = event(kKeyboard, InputSource::Kind::Keyboard);
  e.data = InputEvent::KeyChanged{scancode, 0, 0, down, false};
  return e;
}
InputEvent axis(uint32_t a, float value) {
  InputEvent e = event(kPad, InputSource::Kind::Gamepad);
  e.data = InputEvent::AxisChanged{a, value};
  return e;
}
InputEvent button(uint32_t b, bool down) {
  InputEvent e = event(kPad, InputSource::Kind::Gamepad);
  e.data = InputEvent::ButtonChanged{b, down};
  return e;
}
// Sets only the phase and the button; position and the other fields keep their defaults.
InputEvent pointer(uint64_t source, InputSource::Kind kind, PointerPhase phase, uint8_t b) {
  InputEvent e = event(source, kind);
  InputEvent::PointerChanged p;
  p.phase = phase;
  p.button = b;
  e.data = p;
  return e;
}
InputEvent cancelled(uint64_t source, InputSource::Kind kind) {
  InputEvent e = event(source, kind);
  e.data = InputEvent::Cancelled{};
  return e;
}
InputEvent removed(uint64_t source) {
  InputEvent e = event(source, InputSource::Kind::Gamepad);
  e.data = InputEvent::SourceChanged{InputEvent::SourceChanged::Change::Removed};
  return e;
}

PhysicalInput keyInput(uint32_t scancode) { return {kKeyboard, PhysicalInput::Key{scancode}}; }
PhysicalInput axisInput(uint32_t a, AxisDirection d) { return {kPad, PhysicalInput::GamepadAxis{a, d}}; }

// The defaults leave an analog value unchanged and switch a digital control at one half.
Binding bind(PhysicalInput in, uint64_t control, float scale = 1, float threshold = 0.5f, float deadZone = 0) {
  Binding b;
  b.input = in;
  b.control = control;
  b.scale = scale;
  b.threshold = threshold;
  b.deadZone = deadZone;
  return b;
}

// The set is shared and const, so a test can hand the same object to a State twice and compare the
// pointers.
SharedBindingSet set(std::vector<Binding> bindings) {
  return std::make_shared<const BindingSet>(BindingSet{std::move(bindings)});
}

TEST(Registry, RegistersOnceByNameAndKind) {
  const uint64_t a = register_control({"zezedo.pad.a", ControlKind::Digital, ""});
  ASSERT_NE(a, 0u);
  // Name and kind identify a control; a different third field still finds the first registration.
  EXPECT_EQ(register_control({"zezedo.pad.a", ControlKind::Digital, "other group"}), a);
  const uint64_t count = control_generation();
  // A known name with another kind is refused with 0, the id that stands for no control, and so is
  // an empty name.
  EXPECT_EQ(register_control({"zezedo.pad.a", ControlKind::Analog, ""}), 0u);
  EXPECT_EQ(register_control({"", ControlKind::Digital, ""}), 0u);
  EXPECT_EQ(control_generation(), count) << "refusals register nothing";
  EXPECT_EQ(find_control("zezedo.pad.a"), a);
  EXPECT_EQ(find_control("no such control"), 0u);
  EXPECT_EQ(describe_control(a)->name, "zezedo.pad.a");
  EXPECT_EQ(describe_control(0), nullptr);
  // Ids are handed out in sequence, so the generation equals the newest id and one more is not yet
  // known.
  EXPECT_EQ(describe_control(control_generation() + 1), nullptr);
  EXPECT_NE(describe_control(control_generation()), nullptr);
}

TEST(Registry, FirstControlGetsIdOne) {
  // The registry lasts as long as the process, and tests run earlier may have filled it. The test
  // therefore starts itself again in a new process and returns; only that process goes on to the
  // checks below.
  if (!inputtest::inFreshProcess()) {
    std::string out;
    EXPECT_TRUE(inputtest::runFresh("Registry.FirstControlGetsIdOne", &out)) << out;
    return;
  }
  EXPECT_EQ(control_generation(), 0u);
  EXPECT_EQ(register_control({"first", ControlKind::Analog, ""}), 1u);
  EXPECT_EQ(register_control({"second", ControlKind::Digital, ""}), 2u);
  EXPECT_EQ(control_generation(), 2u);
}

// One binding on a trigger or stick axis; the control's value once the axis
// is at the given position.
TEST(Evaluation, OneAxisBindingGivesTheControlsValue) {
  struct Case {
    const char* what;
    bool isDigital;
    AxisDirection direction;
    float scale, threshold, deadZone, axisValue, expected;
  };
  // The direction selects a half of the axis, the dead zone turns small magnitudes into 0, and
  // then the scale applies. Stick left at -0.4 on the negative half counts as 0.4, and scale -1
  // makes it -0.4. A value of 0.3 past a zone of 0.25 stays 0.3. With scale 3, 0.5 would be 1.5
  // and comes out as 1. Digital controls compare with the threshold instead of scaling.
  const Case cases[] = {
      {"digital below its threshold", true, AxisDirection::Full, 1, 0.5f, 0, 0.49f, 0},
      {"digital at its threshold", true, AxisDirection::Full, 1, 0.5f, 0, 0.5f, 1},
      {"digital inside a wider dead zone", true, AxisDirection::Full, 1, 0.5f, 0.6f, 0.5f, 0},
      {"digital ignores its scale", true, AxisDirection::Full, -1, 0.5f, 0, 0.9f, 1},
      {"digital threshold 0 needs a nonzero value", true, AxisDirection::Full, 1, 0, 0, 0, 0},
      {"negative half, scale -1, stick left", false, AxisDirection::Negative, -1, 0.5f, 0, -0.4f, -0.4f},
      {"negative half, scale -1, stick right", false, AxisDirection::Negative, -1, 0.5f, 0, 0.4f, 0},
      {"positive half of a stick pushed left", false, AxisDirection::Positive, 1, 0.5f, 0, -0.7f, 0},
      {"full axis keeps its sign", false, AxisDirection::Full, 1, 0.5f, 0, -0.7f, -0.7f},
      {"dead zone is not a rescale", false, AxisDirection::Full, 1, 0.5f, 0.25f, 0.3f, 0.3f},
      {"magnitude equal to the dead zone counts 0", false, AxisDirection::Full, 1, 0.5f, 0.25f, -0.25f, 0},
      {"scale is clamped", false, AxisDirection::Full, 3, 0.5f, 0, 0.5f, 1},
  };
  for (const Case& c : cases) {
    const uint64_t control = c.isDigital ? digital() : analog();
    // A new State for each case, so that no axis value carries over from the one before.
    State s(set({bind(axisInput(4, c.direction), control, c.scale, c.threshold, c.deadZone)}));
    s.process(axis(4, c.axisValue));
    EXPECT_FLOAT_EQ(s.value(control), c.expected) << c.what;
  }
}

TEST(Evaluation, AnalogBindingsOfOneControlAddUpAndClamp) {
  const uint64_t a = analog();
  State s(set({bind(axisInput(0, AxisDirection::Full), a), bind(axisInput(1, AxisDirection::Full), a)}));
  s.process(axis(0, 0.8f));
  s.process(axis(1, 0.7f));
  EXPECT_FLOAT_EQ(s.value(a), 1.0f);
  // Only the sum is clamped, while each axis keeps its own value: 0.8 - 0.3 gives 0.5. Going on
  // from the clamped 1 would give 0.7.
  s.process(axis(1, -0.3f));
  EXPECT_FLOAT_EQ(s.value(a), 0.5f);
  // A key for each direction with scales 1 and -1.
  State keys(set({bind(keyInput(7), a, 1), bind(keyInput(4), a, -1)}));
  keys.process(key(7, true));
  EXPECT_FLOAT_EQ(keys.value(a), 1.0f);
  // With both keys down the two directions add up to 0, and neither wins by being pressed later.
  keys.process(key(4, true));
  EXPECT_FLOAT_EQ(keys.value(a), 0.0f);
}

TEST(Evaluation, HeldInputGatesTheBindingAndReevaluatesAtOnce) {
  const uint64_t d = digital();
  Binding b = bind({kPad, PhysicalInput::GamepadButton{0}}, d);
  // The binding counts only while this second input is at or above its own threshold.
  b.held.push_back({keyInput(225), 0.5f});
  State s(set({b}));
  s.process(button(0, true));
  EXPECT_EQ(s.value(d), 0) << "the held key is up";
  // The button is already down, so pressing the key is enough to change the control; no new button
  // event is needed.
  MappingResult r = s.process(key(225, true));
  EXPECT_EQ(r.controls, std::vector<uint64_t>{d}) << "the held key names the binding";
  ASSERT_EQ(r.changes.size(), 1u);
  EXPECT_EQ(r.changes[0], (ControlChange{d, 0, 1, Reason::Input}));
  s.process(key(225, false));
  EXPECT_EQ(s.value(d), 0);
}

TEST(Evaluation, ProcessNamesTheControlsOfTheInputOnce) {
  const uint64_t d = digital(), o = other_digital();
  // The first control is bound to key 4 twice, yet it must appear once in the result, in the order
  // of the bindings. The binding on key 5 plays no part.
  State s(set({bind(keyInput(4), d), bind(keyInput(4), o), bind(keyInput(4), d), bind(keyInput(5), o)}));
  MappingResult r = s.process(key(4, true));
  EXPECT_EQ(r.controls, (std::vector<uint64_t>{d, o}));
  EXPECT_EQ(r.changes, (ControlChanges{{d, 0, 1, Reason::Input}, {o, 0, 1, Reason::Input}}));
  r = s.process(key(6, true));
  EXPECT_TRUE(r.controls.empty());
  EXPECT_TRUE(r.changes.empty());
}

TEST(Evaluation, PointerEventsAreMouseButtonsOnlyWhenPressedOrReleased) {
  const uint64_t d = digital();
  // The second binding asks for a button on the touch source, which would take effect if touches
  // were treated like mouse buttons.
  State s(set({bind({kMouse, PhysicalInput::MouseButton{1}}, d), bind({kTouch, PhysicalInput::MouseButton{1}}, d)}));
  // The event carries button 1, but motion neither presses it nor names its control.
  MappingResult moved = s.process(pointer(kMouse, InputSource::Kind::Mouse, PointerPhase::Moved, 1));
  EXPECT_TRUE(moved.controls.empty());
  EXPECT_TRUE(moved.changes.empty());
  s.process(pointer(kTouch, InputSource::Kind::Touch, PointerPhase::Down, 1));
  EXPECT_EQ(s.value(d), 0) << "a touch holds no buttons";
  s.process(pointer(kMouse, InputSource::Kind::Mouse, PointerPhase::Down, 1));
  EXPECT_EQ(s.value(d), 1);
  s.process(pointer(kMouse, InputSource::Kind::Mouse, PointerPhase::Moved, 0));
  EXPECT_EQ(s.value(d), 1) << "motion leaves the button held";
  s.process(pointer(kMouse, InputSource::Kind::Mouse, PointerPhase::Up, 1));
  EXPECT_EQ(s.value(d), 0);
}

TEST(Evaluation, CancelAndRemovalLetGoWithReasonCancelled) {
  const uint64_t d = digital(), a = analog();
  State s(set({bind(keyInput(4), d), bind(axisInput(0, AxisDirection::Full), a)}));
  s.process(key(4, true));
  MappingResult r = s.process(cancelled(kKeyboard, InputSource::Kind::Keyboard));
  // A cancel gives the change its own reason, so a receiver can tell it from a key that was really
  // released.
  EXPECT_EQ(r.changes, (ControlChanges{{d, 1, 0, Reason::Cancelled}}));
  s.process(axis(0, 0.5f));
  r = s.process(removed(kPad));
  EXPECT_EQ(r.changes, (ControlChanges{{a, 0.5f, 0, Reason::Cancelled}}));
  // The pad is heard from again after its removal, but the old axis value of 0.5 must not come
  // back with it.
  s.process(button(3, true));
  EXPECT_EQ(s.value(a), 0) << "a new event of the source starts from rest";
}

TEST(Evaluation, NewBindingsLetGoOfHeldKeysUntilPressedAgain) {
  const uint64_t d = digital();
  SharedBindingSet bindings = set({bind(keyInput(4), d)});
  State s(bindings);
  s.process(key(4, true));
  // Even the very same set lets go of what is held, so the result does not depend on whether the
  // bindings differ.
  EXPECT_EQ(s.set_bindings(bindings), (ControlChanges{{d, 1, 0, Reason::Cancelled}}));
  EXPECT_EQ(s.value(d), 0);
  // An event from another key makes the State look at its inputs again, which must not bring back
  // key 4.
  s.process(key(5, true));
  EXPECT_EQ(s.value(d), 0) << "the key counts as up";
  // A second press counts without a release in between, because the State has forgotten the first.
  s.process(key(4, true));
  EXPECT_EQ(s.value(d), 1);
  EXPECT_EQ(s.reset(), (ControlChanges{{d, 1, 0, Reason::Cancelled}}));
  EXPECT_EQ(s.bindings(), bindings);
}

TEST(Producers, DigitalValuesCountFromOneHalf) {
  const uint64_t d = digital();
  State s;
  const uint64_t p = s.add_producer();
  // Below one half a digital control stays at 0, and a value that changes nothing gives an empty
  // list.
  EXPECT_TRUE(s.set_value(p, d, 0.4f).empty());
  EXPECT_EQ(s.value(d), 0);
  EXPECT_EQ(s.set_value(p, d, 0.5f), (ControlChanges{{d, 0, 1, Reason::Input}}));
  EXPECT_TRUE(s.set_value(p + 1, d, 1).empty()) << "unknown producer";
  EXPECT_TRUE(s.set_value(p, 0, 1).empty()) << "no control";
}

TEST(Producers, AddToBindingsAndReportTheirOwnReasons) {
  const uint64_t a = analog(), d = digital();
  State s(set({bind(axisInput(0, AxisDirection::Full), a)}));
  const uint64_t first = s.add_producer(), second = s.add_producer();
  EXPECT_EQ(second, first + 1);
  s.process(axis(0, 0.5f));
  s.set_value(first, a, 0.75f);
  // The producer adds to the bound axis: 0.5 + 0.75 = 1.25, clamped to 1.
  EXPECT_FLOAT_EQ(s.value(a), 1.0f);
  s.set_value(second, d, 1);
  EXPECT_TRUE(s.has_active_producers());
  // Only the producers' share goes away, so the analog control falls back to the axis value of 0.5
  // and not to 0. The producers stay registered and can set values again.
  EXPECT_EQ(s.cancel_producers(), (ControlChanges{{a, 1, 0.5f, Reason::Input}, {d, 1, 0, Reason::Input}}));
  EXPECT_FALSE(s.has_active_producers());
  s.set_value(second, d, 1);
  // Removal reports Cancelled, while cancel_producers() above and clear_producer() below report
  // Input for the same fall to 0.
  EXPECT_EQ(s.remove_producer(second), (ControlChanges{{d, 1, 0, Reason::Cancelled}}));
  EXPECT_TRUE(s.set_value(second, d, 1).empty()) << "removed";
  EXPECT_TRUE(s.clear_producer(second).empty());
  s.set_value(first, d, 1);
  EXPECT_EQ(s.clear_producer(first), (ControlChanges{{d, 1, 0, Reason::Input}}));
  s.set_value(first, d, 1);
  // Null is accepted as having no bindings. Values set by producers go too, but their ids stay
  // valid, as the last check shows.
  s.set_bindings(nullptr);
  EXPECT_EQ(s.value(d), 0) << "new bindings drop producer values";
  EXPECT_FALSE(s.set_value(first, d, 1).empty()) << "but keep the producers";
}

TEST(BindingSets, ReferenceTheSourcesOfInputsAndHeldInputs) {
  Binding b = bind(keyInput(4), digital());
  b.held.push_back({axisInput(2, AxisDirection::Full), 0.5f});
  const BindingSet s{{b}};
  EXPECT_TRUE(s.references(kKeyboard));
  // The pad appears only in the held input, yet it counts as a source of the set.
  EXPECT_TRUE(s.references(kPad));
  EXPECT_FALSE(s.references(kMouse));
  State moved(set({b}));
  // The moved-to State must work by itself, including the held input: the key alone would not be
  // enough, so the axis is pushed as well.
  State other = std::move(moved);
  other.process(key(4, true));
  other.process(axis(2, 1));
  EXPECT_EQ(other.value(b.control), 1);
}

}  // namespace
