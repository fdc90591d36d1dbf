// Binding capture on the program's road (real pads, keys pushed into SDL)
// and the labels of inputs in the words of the pad in hand.
#include "pump_fixture.h"
// (SDL2 first)
#include <optional>

#include "platform/sdl/input/gamepad.h"
#include "zezedo/lib/input/capture.hpp"
#include "zezedo/lib/input/names.hpp"

namespace {

using namespace zezedo::input;
using namespace zezedo::binding;
using namespace inputtest;

// Only puts the event in SDL's queue, so nothing reacts until the next update(). The ASSERT leaves
// this helper alone, so a failed push marks the test as failed but the caller carries on. Just the
// scancode is filled in; keysym.sym stays 0.
void pushKey(SDL_Scancode scancode, bool down, bool repeat = false) {
  SDL_Event k{};
  k.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  k.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  k.key.repeat = repeat;
  k.key.keysym.scancode = scancode;
  ASSERT_EQ(SDL_PushEvent(&k), 1);
}

// The callback given to capture_next writes into this object, so a capture must not stay pending
// once the fixture is gone.
class Capture : public Pump {
 protected:
  void TearDown() override {
    // Drops a capture that a test left waiting, for instance after a failed ASSERT, because its
    // callback still points at this fixture.
    cancel_capture();
    Pump::TearDown();
  }
  void start() {
    // A test may capture several times; without the reset the result of the previous capture would
    // satisfy the next check.
    got.reset();
    capture_next([this](const PhysicalInput& in) { got = in; });
  }
  std::optional<PhysicalInput> got;
};

TEST_F(Capture, AStickMustGoHalfWayAndItsSmallMovesReachNobody) {
  VirtualPad pad(0x1234, 0x0100);
  update();
  Probe game("game", 0, &log);
  start();
  update();
  EXPECT_TRUE(capturing());
  // 0.3 * 32767 truncates to 9830, below the half-way mark. The capture goes on waiting, yet the
  // probe sees nothing of the move.
  pad.axis(1, int16_t(0.3 * 32767));
  update();
  EXPECT_FALSE(got);
  EXPECT_TRUE(log.empty()) << "consumed by the capture";
  // The extra 1 matters because the cast truncates: -16384.5 becomes -16384, which is at least
  // half by either a 32767 or a 32768 scale. Without it the value would be -16383, just short of
  // half.
  pad.axis(1, int16_t(-0.5 * 32767 - 1));
  update();
  ASSERT_TRUE(got);
  const auto* a = std::get_if<PhysicalInput::GamepadAxis>(&got->data);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->axis, 1u);
  EXPECT_EQ(a->direction, AxisDirection::Negative);
  EXPECT_EQ(got->source, source_for_gamepad(pad.instance()));
  // One input ends the capture; another needs a new capture_next.
  EXPECT_FALSE(capturing());
}

// Releases, repeats and motion are not inputs to capture: they go on to
// the layers below; the captured key's own release reaches nobody.
TEST_F(Capture, OnlyPressesAreCapturedAndTheirReleaseStaysAway) {
  VirtualPad pad(0x1234, 0x0101);
  update();
  Probe game("game", 0, &log);
  // The key and the pad button go down before the capture starts, so that their releases fall
  // inside it. The presses themselves are then cleared from the log.
  pushKey(SDL_SCANCODE_B, true);
  pad.button(2, true);
  update();
  log.clear();
  start();
  update();
  pushKey(SDL_SCANCODE_B, true, true);
  pushKey(SDL_SCANCODE_B, false);
  pad.button(2, false);
  SDL_Event m{};
  m.type = SDL_MOUSEMOTION;
  push(m);
  update();
  // The 5 in the expected lines is the value of SDL_SCANCODE_B. All four events reach the probe
  // while the capture is still waiting.
  EXPECT_FALSE(got);
  // (The pad's own change comes with the pump, after what was pushed.)
  EXPECT_EQ(log, (Log{"game: key 5 repeat", "game: key 5 up", "game: pointer 0 moved 0", "game: button 2 up"}));
  log.clear();
  pushKey(SDL_SCANCODE_C, true);
  update();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data, (decltype(got->data){PhysicalInput::Key{SDL_SCANCODE_C}}));
  // The capture is already over when this release arrives, so the key must be remembered beyond
  // the callback for its release to be held back.
  pushKey(SDL_SCANCODE_C, false);
  update();
  EXPECT_TRUE(log.empty()) << "the captured key never acts in the game";
}

TEST_F(Capture, MouseButtonsAndPadButtonsAreCapturedButVirtualSourcesNever) {
  VirtualPad pad(0x1234, 0x0102);
  update();
  Probe game("game", 0, &log);
  // Created through a free function and not owned by the fixture, so the test has to destroy it
  // itself at the end.
  const InputSource v = create_source(InputSource::Kind::Gamepad, "scripted");
  start();
  update();
  InputEvent e;
  e.source.id = v.id;
  e.data = InputEvent::ButtonChanged{0, true};
  inject(e);
  // The injected press passes through to the probe and leaves the capture pending, which is why
  // the mouse press below can fill got without another start().
  EXPECT_FALSE(got);
  EXPECT_EQ(log.back(), "game: button 0 down");
  SDL_Event b{};
  b.type = SDL_MOUSEBUTTONDOWN;
  b.button.button = 7;
  b.button.state = SDL_PRESSED;
  push(b);
  update();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data, (decltype(got->data){PhysicalInput::MouseButton{7}}));
  start();
  update();
  pad.button(10, true);
  update();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data, (decltype(got->data){PhysicalInput::GamepadButton{10}}));
  // Restarting drops the old callback uncalled; an empty one ends it.
  int calls = 0;
  // The two callbacks add different amounts so that the total tells which one ran: 10 means only
  // the second, 1 only the first, 11 both.
  capture_next([&](const PhysicalInput&) { ++calls; });
  capture_next([&](const PhysicalInput&) { calls += 10; });
  pushKey(SDL_SCANCODE_D, true);
  update();
  EXPECT_EQ(calls, 10);
  capture_next([&](const PhysicalInput&) { ++calls; });
  // Ends the capture before the key press, so calls stays at 10. The callback refers to a local
  // variable and must not outlive the test either.
  capture_next(nullptr);
  EXPECT_FALSE(capturing());
  pushKey(SDL_SCANCODE_E, true);
  update();
  EXPECT_EQ(calls, 10);
  destroy_source(v.id);
}

// Labels of the real pads SDL recognises by their USB ids.
TEST_F(Capture, LabelsFollowThePadInHand) {
  struct Pad {
    uint16_t vendor, product;
  };
  const Pad xboxOne{0x045E, 0x02EA}, ps4{0x054C, 0x09CC}, switchPro{0x057E, 0x2009}, gameCube{0x057E, 0x0337};
  struct Case {
    // Without a pad, input_label gets a null gamepad and answers with the generic names.
    std::optional<Pad> pad;
    int button;  // or -1: axis
    int axis;
    AxisDirection direction;
    const char* expected;
  };
  using D = AxisDirection;
  // Button numbers stand for positions, so one number has many labels: 10 is "RB" on one pad and
  // "Z" on another, and 0 is "B" on the Switch pad. Stick halves get a + or - suffix while
  // triggers never do, whatever the direction. The rows with 25 and 26 mark the end of the named
  // buttons, and axis 6 is past the last axis.
  const Case cases[] = {
      {std::nullopt, 10, 0, D::Full, "Right Shoulder"},
      {xboxOne, 10, 0, D::Full, "RB"},
      {gameCube, 10, 0, D::Full, "Z"},
      {gameCube, 0, 0, D::Full, "A"},
      {gameCube, 2, 0, D::Full, "B"},
      {gameCube, 6, 0, D::Full, "Start/Pause"},
      {gameCube, 22, 0, D::Full, "L"},
      {gameCube, 8, 0, D::Full, "C Stick"},
      {ps4, 0, 0, D::Full, "Cross"},
      {ps4, 9, 0, D::Full, "L1"},
      {ps4, 4, 0, D::Full, "Share"},
      {switchPro, 0, 0, D::Full, "B"},
      {switchPro, 1, 0, D::Full, "A"},
      {switchPro, 6, 0, D::Full, "Plus"},
      {xboxOne, 0, 0, D::Full, "A"},
      {xboxOne, 7, 0, D::Full, "Left Stick"},
      {std::nullopt, 0, 0, D::Full, "South"},
      {std::nullopt, 25, 0, D::Full, "Misc Button 6"},
      {std::nullopt, 26, 0, D::Full, "Unbound"},
      {gameCube, -1, 1, D::Negative, "Control Stick Y-"},
      {xboxOne, -1, 0, D::Positive, "Left Stick X+"},
      {xboxOne, -1, 5, D::Positive, "RT"},
      {ps4, -1, 4, D::Full, "L2"},
      {switchPro, -1, 5, D::Negative, "ZR"},
      {gameCube, -1, 4, D::Full, "L"},
      {std::nullopt, -1, 2, D::Full, "Right Stick X"},
      {std::nullopt, -1, 4, D::Full, "Left Trigger"},
      {std::nullopt, -1, 6, D::Full, "Unknown Control"},
  };
  for (const Case& c : cases) {
    // Declared outside the if so that the pad stays attached while g is used for the label.
    std::unique_ptr<VirtualPad> pad;
    sdl3::Gamepad* g = nullptr;
    if (c.pad) {
      pad = std::make_unique<VirtualPad>(c.pad->vendor, c.pad->product);
      update();
      g = sdl3::GetGamepadFromID(pad->instance());
      ASSERT_NE(g, nullptr);
    }
    PhysicalInput in;
    if (c.button >= 0)
      in.data = PhysicalInput::GamepadButton{uint32_t(c.button)};
    else
      in.data = PhysicalInput::GamepadAxis{uint32_t(c.axis), c.direction};
    EXPECT_EQ(input_label(in, g), c.expected) << (c.pad ? c.pad->product : 0) << " " << c.button << " " << c.axis;
    // Takes the pad away before the next case, so that each row meets at most its own pad.
    if (pad) {
      pad->detach();
      update();
    }
  }
  PhysicalInput mouse;
  // SDL counts mouse buttons from 1, so 0 is "Unbound"; 7 has no name of its own and falls back to
  // its number. Only the first pair spells out its type, from which the list's element type is
  // deduced.
  for (const auto& [button, label] : {std::pair{0, "Unbound"}, {1, "Mouse Left"}, {5, "Mouse X2"}, {7, "Mouse 7"}}) {
    mouse.data = PhysicalInput::MouseButton{uint8_t(button)};
    EXPECT_EQ(input_label(mouse, nullptr), label);
  }
  PhysicalInput key;
  key.data = PhysicalInput::Key{SDL_SCANCODE_RETURN};
  EXPECT_EQ(input_label(key, nullptr), "Return");
  EXPECT_EQ(gamepad_type(nullptr), sdl3::GAMEPAD_TYPE_UNKNOWN);
}

TEST(SameInput, AnAxisHalfIsItsWholeAxisButNotTheOtherHalf) {
  using D = AxisDirection;
  auto axis = [](uint32_t a, D d, uint64_t source = 0) {
    PhysicalInput in;
    in.source = source;
    in.data = PhysicalInput::GamepadAxis{a, d};
    return in;
  };
  auto button = [](uint32_t b, uint64_t source = 0) {
    PhysicalInput in;
    in.source = source;
    in.data = PhysicalInput::GamepadButton{b};
    return in;
  };
  PhysicalInput key;
  key.data = PhysicalInput::Key{3};
  struct Case {
    PhysicalInput a, b;
    bool same;
  };
  // The sources 5 and 9 differ and the buttons still count as the same, so the comparison ignores
  // which device an input came from. A button and a key never match, since their kinds differ.
  const Case cases[] = {
      {axis(0, D::Positive), axis(0, D::Full), true},     {axis(0, D::Positive), axis(0, D::Negative), false},
      {axis(0, D::Negative), axis(0, D::Negative), true}, {axis(0, D::Full), axis(1, D::Full), false},
      {button(3, 5), button(3, 9), true},                 {button(3), key, false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_input(c.a, c.b), c.same);
}

}  // namespace
