// The router's sources, layers, dispatch and deferred changes, press
// routes, captures, cancellation and focus, through its public calls and
// the entry points the SDL translation uses.
#include <gtest/gtest.h>

#include "fresh.h"
#include "probe.h"
#include "zezedo/lib/input/router.hpp"

namespace {

using namespace zezedo::input;
using namespace inputtest;
using Log = std::vector<std::string>;

// Fixture for the tests in this process. The router's state is global, so it is reset before and
// after each test, but its id counters run on; tests therefore compare ids with the ones they were
// given instead of with fixed numbers.
class Router : public ::testing::Test {
 protected:
  void SetUp() override {
    detail::reset();
    detail::set_clock(Clock::read);
  }
  // Probes are locals of the test bodies, so they are destroyed before this runs.
  void TearDown() override {
    detail::reset();
    detail::set_clock(nullptr);
  }
  // The router asks layers again what they capture when it reconciles. Tests that change a
  // captures callback call this so that the resulting cancellations and stick positions have
  // arrived before the log is read.
  static void settle() { reconcile(); }
  // Shared by the probes of one test, so the order of its lines is the order of the callbacks
  // across layers. As a member it outlives the probes, which write to it through a pointer.
  Log log;
};

// Ids: the first layer is 1 in a fresh process, the built-in sources take
// 1 to 4 so the first gamepad is 5, and no id is ever given twice. The test
// runs itself again in a process of its own.
TEST(RouterIds, CountFromOneInAFreshProcessAndAreNeverReused) {
  // The parent only starts the child and reports its output. The fixed ids below hold just in the
  // child, where no earlier test has registered a layer or added a pad.
  if (!inFreshProcess()) {
    std::string out;
    EXPECT_TRUE(runFresh("RouterIds.CountFromOneInAFreshProcessAndAreNeverReused", &out)) << out;
    return;
  }
  EXPECT_EQ(device_source().id, 1u);
  EXPECT_EQ(keyboard_source().id, 2u);
  EXPECT_EQ(mouse_source().id, 3u);
  EXPECT_EQ(touch_source().id, 4u);
  LayerDescriptor none;
  none.name = "no callback";
  EXPECT_EQ(register_layer(none), 0u) << "refused, and no id taken";
  Probe first("first", 0, nullptr);
  EXPECT_EQ(first.id(), 1u);
  EXPECT_EQ(gamepad(77), 5u);
  detail::remove_gamepad(77);
  EXPECT_EQ(gamepad(77), 6u) << "a reconnected pad is a new source";
  // Pad 77 has used up 5 and 6, so the four built-in sources get 7 to 10 after the reset. Layers
  // count separately and go from 1 to 2.
  detail::reset();
  EXPECT_EQ(device_source().id, 7u) << "reset carries the counters on";
  EXPECT_EQ(touch_source().id, 10u);
  Probe second("second", 0, nullptr);
  EXPECT_EQ(second.id(), 2u);
}

TEST_F(Router, LayersRunByPriorityAndEqualOnesInRegistrationOrder) {
  // Higher numbers run first: c at 10, then a and b tied at 5 in the order they were registered,
  // then d at -1.
  Probe a("a", 5, &log), b("b", 5, &log), c("c", 10, &log), d("d", -1, &log);
  key(4, true);
  EXPECT_EQ(log, (Log{"c: key 4 down", "a: key 4 down", "b: key 4 down", "d: key 4 down"}));
}

TEST_F(Router, AConsumedEventStopsAndOutsideKindsAreDropped) {
  Probe a("a", 2, &log), b("b", 1, &log);
  // Only scrolls are consumed. If one of the later events were let through, both a and b would log
  // it, so the single line at the end covers the drops as well.
  a.consume = [](const InputEvent& e) { return std::holds_alternative<InputEvent::Scroll>(e.data); };
  InputEvent scroll;
  scroll.source.id = mouse_source().id;
  scroll.data = InputEvent::Scroll{1, 2, 0, 1, 0};
  detail::dispatch(scroll, nullptr);
  // Router-made kinds and unknown sources from outside go nowhere.
  InputEvent outside;
  outside.source.id = keyboard_source().id;
  outside.data = InputEvent::Cancelled{};
  detail::dispatch(outside, nullptr);
  outside.data = InputEvent::SourceChanged{InputEvent::SourceChanged::Change::Removed};
  detail::dispatch(outside, nullptr);
  outside.data = InputEvent::TextInputStateChanged{1, TextInputState::Active};
  detail::dispatch(outside, nullptr);
  // The key press itself is a valid outside event, so only the unknown source id can cause this
  // drop.
  outside.source.id = 999;
  outside.data = InputEvent::KeyChanged{4, 0, 0, true, false};
  detail::dispatch(outside, nullptr);
  EXPECT_EQ(log, (Log{"a: scroll 0.0 1.0"}));
}

TEST_F(Router, ALayerRegisteredDuringAnEventTakesPartFromTheNextOne) {
  Probe a("a", 0, &log);
  std::unique_ptr<Probe> late;
  // This runs for key 5 too, hence the check that keeps the first late layer. With priority 10 it
  // ranks above a, yet the walk already under way for key 4 does not go back for it.
  a.during = [&](const InputEvent&) {
    if (!late) late = std::make_unique<Probe>("late", 10, &log);
  };
  key(4, true);
  ASSERT_NE(late, nullptr);
  EXPECT_NE(late->id(), 0u) << "the id is valid at once";
  key(5, true);
  EXPECT_EQ(log, (Log{"a: key 4 down", "late: key 5 down", "a: key 5 down"}));
}

TEST_F(Router, ALayerUnregisteredDuringDispatchGetsNothingMore) {
  Probe a("a", 3, &log), b("b", 2, &log), c("c", 1, &log);
  key(4, true);
  log.clear();
  // a removes b in the middle of the release's walk.
  bool once = true;
  // The callback runs for every event a gets, so the flag limits the removal to the first. b saw
  // the press and would be next in line for the release, but leaves before its turn; c behind it
  // is still reached.
  a.during = [&](const InputEvent&) {
    if (once) b.unregister();
    once = false;
  };
  key(4, false);
  EXPECT_EQ(log, (Log{"a: key 4 up", "c: key 4 up"}));

  // Cancellations queued for b are dropped once a removes it, though they
  // were queued before.
  Probe d("d", 2, &log);
  key(5, true);
  once = true;
  a.during = [&](const InputEvent&) {
    if (once) d.unregister();
    once = false;
  };
  // Key 5 is held by a, d and c when a starts to capture, so all three are due a cancellation. a
  // hears its own first and removes d from inside it, which leaves a and c.
  a.captures = [](const InputSource& s) { return s.kind == InputSource::Kind::Keyboard; };
  log.clear();
  settle();
  EXPECT_EQ(log, (Log{"a: cancelled", "c: cancelled"}));
}

TEST_F(Router, InjectTakesOnlyVirtualSources) {
  Probe a("a", 0, &log);
  InputEvent e;
  e.source.id = keyboard_source().id;
  e.data = InputEvent::KeyChanged{4, 0, 0, true, false};
  inject(e);
  EXPECT_TRUE(log.empty()) << "the keyboard is a native source";
  // Creating a source announces it to the layers at once, without a reconcile.
  const InputSource v = create_source(InputSource::Kind::Gamepad, "virtual pad");
  EXPECT_EQ(v.origin, InputSource::Origin::Virtual);
  EXPECT_EQ(log, (Log{"a: added"}));
  InputEvent press;
  press.source.id = v.id;
  press.data = InputEvent::ButtonChanged{3, true};
  inject(press);
  EXPECT_TRUE(raw_button_pressed(v.id, sdl3::GAMEPAD_BUTTON_NORTH)) << "the source's state follows";
  // The injected event carried only the source id; the router filled in the rest of the header
  // from its own record.
  EXPECT_EQ(a.seen.back().source.origin, InputSource::Origin::Virtual) << "the header is the router's";
  destroy_source(keyboard_source().id);
  EXPECT_TRUE(find_source(keyboard_source().id)) << "only virtual sources can be destroyed";
  destroy_source(v.id);
  EXPECT_FALSE(find_source(v.id));
  EXPECT_EQ(log.back(), "a: removed");
}

TEST_F(Router, ARemovedGamepadIsGoneButKeepsItsName) {
  const uint64_t pad = gamepad(9);
  EXPECT_EQ(source_for_gamepad(9), pad);
  EXPECT_EQ(gamepad_for_source(pad), 9u);
  // Adding a connected instance again changes nothing: the id stays, and the name is still the
  // first one when it is read below.
  EXPECT_EQ(detail::add_gamepad(9, "other", {}).id, pad) << "the same instance is the same source";
  detail::remove_gamepad(9);
  for (const InputSource& s : sources()) EXPECT_NE(s.id, pad);
  EXPECT_EQ(source_name(pad), "Pad 9");
  // 0 means no gamepad in one direction and no source in the other. The name lookup is the
  // exception that still answers for a removed source.
  EXPECT_EQ(gamepad_for_source(pad), 0u);
  EXPECT_EQ(source_for_gamepad(9), 0u);
  EXPECT_EQ(source_name(12345), "");
  EXPECT_FALSE(find_source(pad));
  EXPECT_GT(gamepad(9), pad);
}

TEST_F(Router, PointerModeIsTheFirstOpinionOrVisible) {
  EXPECT_EQ(pointer_mode(), 1u);
  // 0 is no opinion and 1 is Visible. The search goes from the highest priority down and takes the
  // first opinion: low's 2 while high has none, then high's 4.
  Probe low("low", -1, &log), high("high", 5, &log);
  low.pointer_mode = 2;
  settle();
  EXPECT_EQ(pointer_mode(), 2u);
  // The mode is read from the layers at the time of the call, so this change shows without a
  // reconcile.
  high.pointer_mode = 4;
  EXPECT_EQ(pointer_mode(), 4u);
  // A layer that captures the mouse blocks the ones below: Visible there.
  high.pointer_mode = 0;
  high.captures = [](const InputSource& s) { return s.kind == InputSource::Kind::Mouse; };
  settle();
  EXPECT_EQ(pointer_mode(), 1u);
}

// A press's release goes to the layers its press reached, whatever they
// answer by then; a repeat goes there too.
TEST_F(Router, AReleaseFollowsItsPress) {
  Probe a("a", 10, &log), b("b", 5, &log);
  b.consume = [](const InputEvent&) { return true; };
  key(4, true);
  // From here a would stop any event that walks the layers afresh. b still gets the repeat and the
  // release because both follow the route opened by the press.
  a.consume = [](const InputEvent&) { return true; };
  key(4, true, true);
  key(4, false);
  key(4, false);  // nobody's press: dropped
  EXPECT_EQ(log, (Log{"a: key 4 down", "b: key 4 down", "a: key 4 repeat", "b: key 4 repeat", "a: key 4 up",
                      "b: key 4 up"}));
}

TEST_F(Router, AReleaseWithoutASeenPressIsDropped) {
  key(7, true);  // no layers yet
  Probe a("a", 0, &log);
  key(7, false);
  // A repeat does not count as a press: with no route to follow it is dropped, although a layer is
  // there by now.
  key(7, true, true);
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(SourceState{}.key(7));
}

// A stick's route: inside the threshold every movement visits; crossing it
// opens a route; staying out goes to the route only; coming back to 0.25
// or less is the release.
TEST_F(Router, StickMovesOpenAndCloseRoutesAtTheThreshold) {
  const uint64_t pad = gamepad(3);
  Probe a("a", 10, &log), b("b", 5, &log);
  struct Step {
    float value;
    // Tells a visit from a route: a visit ends at a when a consumes, while a route reaches b
    // regardless.
    bool a_consumes;
    Log expected;
  };
  // The steps build on each other. 0.3 opens the route with both layers on it, and -0.5 stays on
  // it because distance from the centre counts, not direction. 0.25 still goes to both as the
  // closing event, so only 0.1 is stopped by a.
  const Step steps[] = {
      {0.2f, false, {"a: axis 0 0.20", "b: axis 0 0.20"}},
      {0.2f, true, {"a: axis 0 0.20"}},
      {0.3f, false, {"a: axis 0 0.30", "b: axis 0 0.30"}},
      {0.9f, true, {"a: axis 0 0.90", "b: axis 0 0.90"}},  // the route, not a visit
      {-0.5f, true, {"a: axis 0 -0.50", "b: axis 0 -0.50"}},
      {0.25f, true, {"a: axis 0 0.25", "b: axis 0 0.25"}},  // the release
      {0.1f, true, {"a: axis 0 0.10"}},                    // a visit again
  };
  for (const Step& s : steps) {
    log.clear();
    a.consume = [c = s.a_consumes](const InputEvent&) { return c; };
    axis(pad, 0, s.value);
    EXPECT_EQ(log, s.expected) << "value " << s.value;
  }
}

TEST_F(Router, MouseButtonsShareOneRouteUntilTheLastIsUp) {
  Probe a("a", 10, &log), b("b", 5, &log);
  const uint64_t mouse = mouse_source().id;
  pointer(mouse, PointerPhase::Down, 1);
  a.consume = [](const InputEvent&) { return true; };
  // Button 1 already holds the route open with both layers, so this press joins it and reaches b
  // although a now consumes. Letting go of button 1 does not close it, as button 3 is still down.
  pointer(mouse, PointerPhase::Down, 3);
  pointer(mouse, PointerPhase::Moved);
  pointer(mouse, PointerPhase::Up, 1);
  // Mouse buttons are not gamepad buttons: with button 3 down the mouse still answers false here.
  EXPECT_TRUE(raw_button_pressed(mouse, sdl3::GamepadButton(0)) == false);
  pointer(mouse, PointerPhase::Up, 3);
  pointer(mouse, PointerPhase::Moved);  // hover: a visit, a consumes
  EXPECT_EQ(log, (Log{"a: pointer 0 down 1", "b: pointer 0 down 1", "a: pointer 0 down 3", "b: pointer 0 down 3",
                      "a: pointer 0 moved 0", "b: pointer 0 moved 0", "a: pointer 0 up 1", "b: pointer 0 up 1",
                      "a: pointer 0 up 3", "b: pointer 0 up 3", "a: pointer 0 moved 0"}));
}

TEST_F(Router, EachFingerHasItsOwnRouteAndUnseenMotionIsDropped) {
  Probe a("a", 0, &log);
  const uint64_t touch = touch_source().id;
  // Unlike the mouse, a finger has no hover. Motion before its down or after its up has no route
  // and is dropped, while finger 12 keeps its own route until it is cancelled.
  pointer(touch, PointerPhase::Moved, 0, 11);
  pointer(touch, PointerPhase::Down, 0, 11);
  pointer(touch, PointerPhase::Down, 0, 12);
  pointer(touch, PointerPhase::Up, 0, 11);
  pointer(touch, PointerPhase::Moved, 0, 11);
  pointer(touch, PointerPhase::Cancelled, 0, 12);
  pointer(touch, PointerPhase::Moved, 0, 12);
  EXPECT_EQ(log, (Log{"a: pointer 11 down 0", "a: pointer 12 down 0", "a: pointer 11 up 0",
                      "a: pointer 12 cancelled 0"}));
}

// A layer that begins to capture the keyboard while a key it saw is held:
// it and every layer below are cancelled and leave the route, so the
// release reaches only the layer above it.
TEST_F(Router, BeginningACaptureCancelsThatLayerAndTheOnesBelow) {
  Probe top("top", 30, &log), mid("mid", 20, &log), low("low", 10, &log);
  key(4, true);
  bool capture = false;
  mid.captures = [&](const InputSource& s) { return capture && s.kind == InputSource::Kind::Keyboard; };
  capture = true;
  log.clear();
  settle();
  EXPECT_EQ(log, (Log{"mid: cancelled", "low: cancelled"}));
  log.clear();
  key(4, false);
  // A new press walks the layers afresh: top does not capture, mid does and takes it, and the walk
  // ends there.
  key(5, true);
  EXPECT_EQ(log, (Log{"top: key 4 up", "top: key 5 down", "mid: key 5 down"})) << "low is blocked";
  // Only layers strictly above the given priority count: mid at 20 blocks 10 but not 20 itself.
  EXPECT_TRUE(captured_above(keyboard_source().id, 10));
  EXPECT_FALSE(captured_above(keyboard_source().id, 20));
}

// When the capture ends with the left stick held at (0.8, 0), the layers
// below learn where it is and see its release.
TEST_F(Router, TheEndOfACaptureTellsTheLayersBelowWhereHeldSticksAre) {
  const uint64_t pad = gamepad(4);
  Probe top("top", 20, &log), low("low", 10, &log);
  bool capture = true;
  top.captures = [&](const InputSource& s) { return capture && s.id == pad; };
  settle();
  axis(pad, 0, 0.8f);
  axis(pad, 1, 0.0f);
  log.clear();
  capture = false;
  settle();
  // top saw the stick move and is told nothing new. The replayed 0.80 also puts low on the stick's
  // route, which is why the return to 0.1 below reaches both.
  EXPECT_EQ(log, (Log{"low: axis 0 0.80"})) << "nothing for axis 1, which is at 0";
  log.clear();
  axis(pad, 0, 0.1f);
  EXPECT_EQ(log, (Log{"top: axis 0 0.10", "low: axis 0 0.10"}));
}

TEST_F(Router, DisablingCancelsOncePerSourceAndEnablingSendsOnlyStickPositions) {
  const uint64_t pad = gamepad(5);
  Probe a("a", 0, &log);
  key(4, true);
  axis(pad, 2, -0.6f);
  log.clear();
  set_layer_enabled(a.id(), false);
  std::vector<uint64_t> cancelled;
  // The log lines do not name the source, so the ids come from the recorded events. Disabling
  // delivers the cancellations before it returns; no reconcile is needed.
  for (const InputEvent& e : a.seen)
    if (std::holds_alternative<InputEvent::Cancelled>(e.data)) cancelled.push_back(e.source.id);
  EXPECT_EQ(cancelled.size(), sources().size()) << "once per connected source";
  key(4, false);
  // Key 6 is still down when the layer is enabled again, yet no key event is made up for it; only
  // the stick's position is sent.
  key(6, true);
  log.clear();
  set_layer_enabled(a.id(), true);
  EXPECT_EQ(log, (Log{"a: axis 2 -0.60"}));
  set_layer_enabled(a.id(), true);
  EXPECT_EQ(log.size(), 1u) << "already enabled";
}

// Losing focus lets go of keyboard, mouse and touch, not of gamepads.
TEST_F(Router, LosingFocusCancelsKeyboardMouseAndTouchOnly) {
  const uint64_t pad = gamepad(6);
  Probe a("a", 0, &log);
  key(4, true);
  pointer(mouse_source().id, PointerPhase::Down, 1);
  button(pad, 0, true);
  log.clear();
  detail::focus_lost();
  EXPECT_EQ(log, (Log{"a: cancelled", "a: cancelled", "a: cancelled"}));
  std::vector<uint64_t> from;
  // The three log lines read the same, so the last three recorded events show which sources were
  // cancelled and in what order.
  for (size_t i = a.seen.size() - 3; i < a.seen.size(); ++i) from.push_back(a.seen[i].source.id);
  EXPECT_EQ(from, (std::vector<uint64_t>{keyboard_source().id, mouse_source().id, touch_source().id}));
  log.clear();
  key(4, false);
  pointer(mouse_source().id, PointerPhase::Up, 1);
  button(pad, 0, false);
  EXPECT_EQ(log, (Log{"a: button 0 up"})) << "the pad's route survived";
  detail::focus_gained();
}

TEST_F(Router, RawReadsFollowTheSourceState) {
  SourceState held;
  held.set_axis(1, -1.0f);
  held.set_button(25, true);
  held.set_button(26, true);  // out of range: ignored
  // The pad is connected with this state already held, so reads answer from it before any event
  // arrives.
  const uint64_t pad = gamepad(8, held);
  struct Case {
    uint64_t source;
    int what;  // axis or button number
    bool isAxis;
    float expected;
  };
  // Axis numbers outside the range, in either direction, and unknown sources read as 0 instead of
  // failing. Button 25 is the last one kept.
  const Case cases[] = {
      {pad, 1, true, -1.0f}, {pad, 0, true, 0.0f},   {pad, 6, true, 0.0f},  {pad, -1, true, 0.0f},
      {pad, 25, false, 1},   {pad, 26, false, 0},     {pad, 0, false, 0},    {999, 1, true, 0.0f},
  };
  for (const Case& c : cases) {
    const float got = c.isAxis ? raw_axis(c.source, sdl3::GamepadAxis(c.what))
                               : float(raw_button_pressed(c.source, sdl3::GamepadButton(c.what)));
    EXPECT_EQ(got, c.expected) << (c.isAxis ? "axis " : "button ") << c.what;
  }
  EXPECT_FALSE(raw_sensor(pad, SensorKind(6)).valid);
  detail::remove_gamepad(8);
  EXPECT_EQ(raw_axis(pad, sdl3::GAMEPAD_AXIS_LEFTY), 0.0f) << "removal let go of everything";
  EXPECT_FALSE(raw_sensor(pad, SensorKind::Gyroscope).valid);
}

TEST_F(Router, SourceStateFollowsEventsByKind) {
  SourceState s;
  InputEvent e;
  e.source.kind = InputSource::Kind::Keyboard;
  // 511 is the highest scancode kept; 512 is ignored.
  e.data = InputEvent::KeyChanged{511, 0, 0, true, false};
  s.apply(e);
  e.data = InputEvent::KeyChanged{512, 0, 0, true, false};
  s.apply(e);
  e.data = InputEvent::KeyChanged{511, 0, 0, false, true};  // a repeat changes nothing
  s.apply(e);
  EXPECT_TRUE(s.key(511));
  EXPECT_FALSE(s.key(512));
  e.source.kind = InputSource::Kind::Touch;
  InputEvent::PointerChanged p;
  p.phase = PointerPhase::Down;
  p.button = 1;
  e.data = p;
  s.apply(e);
  EXPECT_EQ(s.mouse_buttons, 0u) << "touches hold no buttons";
  e.source.kind = InputSource::Kind::Mouse;
  // Button n is bit n - 1, so button 32 sets the top bit, 0x80000000. Button 1 from the touch
  // source above left no bit behind.
  p.button = 32;
  e.data = p;
  s.apply(e);
  EXPECT_EQ(s.mouse_buttons, 0x80000000u);
  e.data = InputEvent::SensorChanged{1, 1, 2, 3, 99};
  s.apply(e);
  EXPECT_TRUE(s.sensor(1).valid);
  EXPECT_EQ(s.sensor(1).timestamp, 99u);
  e.data = InputEvent::SensorChanged{6, 1, 2, 3, 99};
  s.apply(e);
  // A cancellation clears keys and sensors alike, whatever the source's kind: it is Mouse here,
  // and key 511 is let go all the same.
  e.data = InputEvent::Cancelled{};
  s.apply(e);
  EXPECT_FALSE(s.key(511));
  EXPECT_FALSE(s.sensor(1).valid);
}

TEST_F(Router, AZeroTimestampBecomesTheRoutersClock) {
  Probe a("a", 0, &log);
  Clock::now = 5'000;
  key(4, true);
  InputEvent stamped;
  stamped.source.id = keyboard_source().id;
  // A timestamp other than 0 is kept as given, even though it lies before the router's clock.
  stamped.timestamp = 42;
  stamped.data = InputEvent::KeyChanged{5, 0, 0, true, false};
  detail::dispatch(stamped, nullptr);
  ASSERT_EQ(a.seen.size(), 2u);
  EXPECT_EQ(a.seen[0].timestamp, 5'000u);
  EXPECT_EQ(a.seen[1].timestamp, 42u);
}

TEST_F(Router, ARemappedGamepadIsAnnounced) {
  // The pad is added before the probe exists, so no line about its arrival comes before the remap
  // in the log.
  const uint64_t pad = gamepad(10);
  Probe a("a", 0, &log);
  settle();
  detail::remap_gamepad(10);
  detail::remap_gamepad(11);  // unknown: nothing
  ASSERT_EQ(log, (Log{"a: remapped"}));
  EXPECT_EQ(a.seen[0].source.id, pad);
}

}  // namespace
