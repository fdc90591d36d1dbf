// The PAD ports on the keyboard and mouse, through the router's layers:
// what a port reads, virtual status, blocking and cancellation.
#include "zezedo/lib/input/pad/ports.hpp"

#include <gtest/gtest.h>

#include "pad_fixture.h"
#include "probe.h"
#include "zezedo/lib/input/pad/profiles.hpp"
#include "zezedo/lib/input/router.hpp"

namespace {

using namespace zezedo::pad;
using namespace padtest;
namespace input = zezedo::input;
using input::PointerPhase;

// These are the keyboard's own key numbers (USB HID usages), where letters count up from A = 4, so
// D is 7, L is 15 and S is 22.
constexpr uint32_t kKeyA = 4, kKeyS = 22, kKeyD = 7, kKeyL = 15;
const ProfileTarget kPort0{ProfileTarget::Keyboard, 0};

class Ports : public PadState {
 protected:
  // The base fixture has to come first; the ports are then set up and reconcile() lets the router
  // take in their layers before a test sends a key.
  void SetUp() override {
    PadState::SetUp();
    detail::initialize();
    input::reconcile();
  }
  // On a failed read the returned record is still all zeros, so a test that must tell "nothing to
  // read" from "nothing pressed" passes ok.
  static PADStatus read(uint32_t port, bool* ok = nullptr) {
    PADStatus s{};
    const bool got = detail::read(port, s);
    if (ok) *ok = got;
    return s;
  }
};

TEST_F(Ports, NothingToReadLeavesTheRecordAlone) {
  for (uint32_t port = 0; port < 4; ++port) {
    PADStatus s{};
    // A marker value: a read that returns false must not even reset err, so a caller can keep what
    // it already had in the record.
    s.err = 5;
    EXPECT_FALSE(detail::read(port, s));
    EXPECT_EQ(s.err, 5) << "untouched";
    EXPECT_EQ(s.button | s.stickX | s.triggerL | s.extButtons, 0);
    EXPECT_FALSE(connected(port));
    EXPECT_EQ(detail::controller_source(port), 0u);
  }
  // Ports run from 0 to 3, so 4 is the first index past the end; it answers as unconnected and
  // without a set.
  EXPECT_FALSE(connected(4));
  EXPECT_EQ(binding_set(4), nullptr);
}

TEST_F(Ports, ADigitalLReadsAsTrigger180) {
  const PadControls& c = controls();
  ASSERT_TRUE(set_binding(kPort0, c.l, {keyBinding(kKeyL)}));
  ASSERT_TRUE(set_binding(kPort0, c.r, {keyBinding(kKeyS)}));
  // The third argument is the scale a held key gives: 0.25 * 255 = 63.75, which rounds to 64.
  ASSERT_TRUE(set_binding(kPort0, c.trigger_r, {keyBinding(kKeyD, 0, 0.25f)}));
  bool ok = false;
  EXPECT_EQ(read(0, &ok).button, 0);
  EXPECT_TRUE(ok) << "a port with bindings reads";
  EXPECT_TRUE(connected(0));
  inputtest::key(kKeyL, true);
  inputtest::key(kKeyD, true);
  PADStatus s = read(0);
  EXPECT_EQ(s.button, PAD_TRIGGER_L);
  EXPECT_EQ(s.triggerL, 180);
  EXPECT_EQ(s.triggerR, 64) << "0.25 of the analog trigger";
  // D is still held, so the right trigger now has both an analog 64 and a digital press; the
  // digital 180 replaces the 64 and is not added to it.
  inputtest::key(kKeyS, true);
  s = read(0);
  EXPECT_EQ(s.button, PAD_TRIGGER_L | PAD_TRIGGER_R);
  EXPECT_EQ(s.triggerR, 180) << "the digital press wins over the analog value";
  inputtest::key(kKeyL, false);
  EXPECT_EQ(read(0).triggerL, 0);
}

// Analog values by hand: a key on a stick or trigger with a scale.
TEST_F(Ports, SticksAndTriggersRoundHalvesAwayFromZero) {
  const PadControls& c = controls();
  struct Case {
    float value;
    int stick, trigger;
  };
  // Sticks scale by 127 and triggers by 255, and negative values leave a trigger at 0. 0.5 gives
  // 63.5 and 127.5, so 64 and 128. Near zero, -0.004 * 127 = -0.508 becomes -1, while 0.0019 * 255
  // = 0.4845 becomes 0.
  const Case cases[] = {{1.0f, 127, 255}, {-1.0f, -127, 0}, {0.5f, 64, 128}, {-0.5f, -64, 0}, {0.25f, 32, 64},
                        {0.003f, 0, 1},   {-0.004f, -1, 0}, {0.002f, 0, 1},  {0.0019f, 0, 0}};
  for (const Case& k : cases) {
    // One key drives three controls, so a single press checks both stick conversions and the
    // trigger with the same value.
    ASSERT_TRUE(set_binding(kPort0, c.left_x, {keyBinding(kKeyA, 0, k.value)}));
    ASSERT_TRUE(set_binding(kPort0, c.right_y, {keyBinding(kKeyA, 0, k.value)}));
    ASSERT_TRUE(set_binding(kPort0, c.trigger_l, {keyBinding(kKeyA, 0, k.value)}));
    read(0);  // the new set takes the key as up until it is pressed again
    inputtest::key(kKeyA, true);
    const PADStatus s = read(0);
    EXPECT_EQ(s.stickX, k.stick) << k.value;
    EXPECT_EQ(s.substickY, k.stick) << k.value;
    EXPECT_EQ(s.triggerL, k.trigger) << k.value;
    inputtest::key(kKeyA, false);
  }
}

TEST_F(Ports, AVirtualStatusAddsToPhysicalInput) {
  const PadControls& c = controls();
  PADStatus v{};
  v.button = PAD_BUTTON_A | PAD_BUTTON_START;
  v.extButtons = 0x2000 | 0x8000000;
  v.stickX = 127;
  // -128 / 127 is just below -1, so it is clamped to -1 and comes back as -127.
  v.stickY = -128;
  v.substickX = 64;
  v.triggerR = 255;
  detail::set_virtual_status(1, &v);
  bool ok = false;
  PADStatus s = read(1, &ok);
  EXPECT_TRUE(ok) << "a virtual status alone is something to read";
  EXPECT_TRUE(connected(1));
  EXPECT_EQ(s.button, PAD_BUTTON_A | PAD_BUTTON_START);
  EXPECT_EQ(s.extButtons, 0x2000u | 0x8000000u);
  EXPECT_EQ(s.stickX, 127);
  EXPECT_EQ(s.stickY, -127) << "-128/127 is clamped";
  EXPECT_EQ(s.substickX, 64);
  EXPECT_EQ(s.triggerR, 255);

  ASSERT_TRUE(set_binding({ProfileTarget::Keyboard, 1}, c.left_x, {keyBinding(kKeyA, 0, 0.5f)}));
  ASSERT_TRUE(set_binding({ProfileTarget::Keyboard, 1}, c.right_x, {keyBinding(kKeyA, 0, -0.75f)}));
  // This read takes up the new bindings while the key is up; without it the press below would be
  // held back.
  read(1);
  inputtest::key(kKeyA, true);
  s = read(1);
  EXPECT_EQ(s.stickX, 127) << "0.5 + 1 is clamped to 1";
  // The sum is made before rounding: 64 / 127 - 0.75 = -0.246, times 127 is -31.25, so -31.
  EXPECT_EQ(s.substickX, -31) << "64/127 - 0.75";
  // A null status takes the virtual input away. The key is still held, so the stick falls back to
  // its own 0.5, which is 64.
  detail::set_virtual_status(1, nullptr);
  s = read(1);
  EXPECT_EQ(s.stickX, 64);
  EXPECT_EQ(s.button, 0);
  // The key is still down here, so the active producers asked about are those of the virtual
  // status, not held bindings.
  EXPECT_FALSE(gameplay_state(1).has_active_producers());
}

TEST_F(Ports, BlockingCancelsEveryPortOnceAndInputCountsAgainFromItsNextPress) {
  const PadControls& c = controls();
  ASSERT_TRUE(set_binding(kPort0, c.a, {keyBinding(kKeyA)}));
  read(0);
  // Setting up may have left a cancellation pending; it is drained so that the ones found below
  // can come from the block alone.
  for (uint32_t p = 0; p < 4; ++p) detail::consume_cancellation(p);
  inputtest::key(kKeyA, true);
  ASSERT_EQ(read(0).button, PAD_BUTTON_A);
  PADStatus v{};
  v.button = PAD_BUTTON_B;
  detail::set_virtual_status(2, &v);
  detail::set_blocked(true);
  EXPECT_TRUE(detail::blocked());
  for (uint32_t p = 0; p < 4; ++p) {
    // Reading the flag also clears it, which is why the second call must return false. Ports
    // without input are told too.
    EXPECT_TRUE(detail::consume_cancellation(p)) << p;
    EXPECT_FALSE(detail::consume_cancellation(p)) << "once: " << p;
    EXPECT_TRUE(detail::captured(p)) << p;
  }
  EXPECT_EQ(read(0).button, 0);
  EXPECT_EQ(read(2).button, 0) << "the virtual status went";
  inputtest::key(kKeyS, true);
  // Even a full release and press during the block does not count; the key stays down into the
  // unblocking below.
  inputtest::key(kKeyA, false);
  inputtest::key(kKeyA, true);
  EXPECT_EQ(read(0).button, 0) << "held back while blocked";
  detail::set_blocked(false);
  EXPECT_FALSE(detail::captured(0));
  EXPECT_EQ(read(0).button, 0) << "unblocking restores nothing";
  // The key must be seen going up and down again after the block ends before it counts.
  inputtest::key(kKeyA, false);
  inputtest::key(kKeyA, true);
  EXPECT_EQ(read(0).button, PAD_BUTTON_A);
}

TEST_F(Ports, NewBindingsWhileHeldAreACancellation) {
  const PadControls& c = controls();
  ASSERT_TRUE(set_binding(kPort0, c.a, {keyBinding(kKeyA)}));
  read(0);
  detail::consume_cancellation(0);
  inputtest::key(kKeyA, true);
  ASSERT_EQ(read(0).button, PAD_BUTTON_A);
  // An ordinary press raises no cancellation, so the one expected at the end comes from the change
  // of bindings.
  EXPECT_FALSE(detail::consume_cancellation(0));
  // The same key is now on both A and B, and neither reads: the held press belongs to the old set.
  ASSERT_TRUE(set_binding(kPort0, c.b, {keyBinding(kKeyA)}));
  EXPECT_EQ(read(0).button, 0) << "the key counts as up under the new set";
  EXPECT_TRUE(detail::consume_cancellation(0));
}

// A layer above capturing the touch source captures every port; the
// Cancelled it brings cancels their producers, though no port uses touch.
TEST_F(Ports, ACancelledTouchCancelsTheProducersOfACapturedPort) {
  PADStatus v{};
  v.button = PAD_BUTTON_X;
  detail::set_virtual_status(0, &v);
  ASSERT_EQ(read(0).button, PAD_BUTTON_X);
  detail::consume_cancellation(0);
  inputtest::Probe above("above", 10, nullptr);
  // The flag starts false so that the first reconcile() adds the layer without a capture, and the
  // second one sees the capture begin.
  bool capture = false;
  above.captures = [&](const input::InputSource& s) { return capture && s.id == input::touch_source().id; };
  input::reconcile();
  capture = true;
  input::reconcile();
  EXPECT_TRUE(detail::captured(0));
  EXPECT_TRUE(detail::consume_cancellation(0));
  bool ok = true;
  EXPECT_EQ(read(0, &ok).button, 0);
  EXPECT_FALSE(ok) << "a captured port with only a virtual status has nothing";
  EXPECT_FALSE(connected(0));
  capture = false;
  input::reconcile();
  EXPECT_FALSE(detail::captured(0));
}

TEST_F(Ports, SetsCarryRealSourcesAndTheActionBindings) {
  const PadControls& c = controls();
  ASSERT_TRUE(set_binding(kPort0, c.a, {keyBinding(kKeyA)}));
  ASSERT_TRUE(set_binding(kPort0, c.b, {mouseBinding(1)}));
  set_action_bindings(0, {keyBinding(kKeyD, c.x), buttonBinding(0, c.y)});
  const auto set = binding_set(0);
  ASSERT_NE(set, nullptr);
  // Two profile bindings come first, then the key action, which makes three; the gamepad button
  // for Y has no source to name yet.
  ASSERT_EQ(set->bindings.size(), 3u) << "the pad action binding waits for a controller";
  EXPECT_EQ(set->bindings[0].input.source, input::keyboard_source().id);
  EXPECT_EQ(set->bindings[0].control, c.a);
  EXPECT_EQ(set->bindings[1].input.source, input::mouse_source().id);
  EXPECT_EQ(set->bindings[2].control, c.x);
  EXPECT_EQ(describe(bindings_for_control(0, c.b)), std::vector<std::string>{"mouse 1"});
  EXPECT_EQ(bindings_for_control(0, c.b)[0].input.source, input::mouse_source().id);
  EXPECT_TRUE(bindings_for_control(7, c.b).empty());
  inputtest::pointer(input::mouse_source().id, PointerPhase::Down, 1);
  inputtest::key(kKeyD, true);
  // A profile binding on the mouse and an action binding on the keyboard join in one record.
  EXPECT_EQ(read(0).button, PAD_BUTTON_B | PAD_BUTTON_X);
  set_action_bindings(9, {keyBinding(kKeyD, c.x)});  // ignored
  EXPECT_EQ(gameplay_state(0).value(c.b), 1.0f);
}

}  // namespace
