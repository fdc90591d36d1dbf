// Controllers on SDL2's virtual pads under zezedo as the program starts it:
// identities, the port assignment (tied ports, identical pads, replugs),
// controller profiles and the built-in bindings by pad type.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pad_fixture.h"
#include "pump_fixture.h"
#include "zezedo/lib/input/gamepad.hpp"
#include "zezedo/lib/input/pad/controls.hpp"
#include "zezedo/lib/input/pad/defaults.hpp"
#include "zezedo/lib/input/pad/ports.hpp"
#include "zezedo/lib/input/pad/profiles.hpp"
#include "zezedo/lib/input/pad/profiles_internal.hpp"
#include "zezedo/lib/input/router.hpp"

namespace {

using namespace zezedo::pad;
using inputtest::VirtualPad;
using padtest::Binding;
using padtest::describe;
using padtest::PhysicalInput;
namespace input = zezedo::input;

constexpr uint16_t kMicrosoft = 0x045E, kXbox360 = 0x028E, kXboxOne = 0x02EA;
constexpr uint16_t kNintendo = 0x057E, kSwitchPro = 0x2009, kNsoGameCube = 0x2073, kAdapter = 0x0337;

// Runs on the pump fixture, which must be set up before the pad state is reset and torn down after
// it. Tests call update() after plugging or unplugging a pad, so that the change is seen before
// they ask for sources or ports.
class Pads : public inputtest::Pump {
 protected:
  void SetUp() override {
    Pump::SetUp();
    padtest::resetPadState();
  }
  void TearDown() override {
    padtest::resetPadState();
    Pump::TearDown();
  }
  static uint64_t source(const VirtualPad& p) { return input::source_for_gamepad(p.instance()); }
  // Asks for the source on each port, with 0 for an empty one. Tests call it before reading a
  // player index, since the index follows the assignment.
  static std::array<uint64_t, 4> ports() {
    std::array<uint64_t, 4> out{};
    for (uint32_t p = 0; p < 4; ++p) out[p] = port_controller(p);
    return out;
  }
  static int playerIndex(const VirtualPad& p) { return zezedo::gamepad::player_index(p.instance()); }
};

TEST_F(Pads, AnIdentityIsReadFromSdlOnce) {
  VirtualPad pad(kMicrosoft, kXbox360, "Identity Pad");
  ASSERT_TRUE(pad.attached());
  update();
  const uint64_t s = source(pad);
  const std::optional<ControllerIdentity> id = controller_identity(s);
  ASSERT_TRUE(id.has_value());
  // 32 hexadecimal digits and the terminator.
  char guid[33];
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(0), guid, sizeof guid);
  EXPECT_EQ(id->guid, guid);
  EXPECT_EQ(id->guid.size(), 32u);
  EXPECT_EQ(id->guid.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(id->serial, "") << "SDL2's virtual pads have no serial";
  EXPECT_EQ(id->vid, kMicrosoft);
  EXPECT_EQ(id->pid, kXbox360);
  EXPECT_EQ(id->name, "Identity Pad");
  EXPECT_FALSE(id->port.has_value());
  // The identity is kept in the store by source, so later questions do not go to SDL again.
  EXPECT_EQ(detail::store().identities.count(s), 1u);
  // A keyboard is a source too, but it has no controller identity.
  EXPECT_FALSE(controller_identity(input::keyboard_source().id).has_value());
  pad.detach();
  update();
  EXPECT_FALSE(controller_identity(s).has_value());
  EXPECT_EQ(detail::store().identities.count(s), 0u) << "forgotten once gone";
}

TEST_F(Pads, OnePadTakesPortOneAndASecondWaits) {
  VirtualPad first(kMicrosoft, kXbox360, "First");
  update();
  VirtualPad second(kMicrosoft, kXboxOne, "Second");
  update();
  // Only port 0 is on auto in a fresh state, so the second pad finds no port although three are
  // empty.
  EXPECT_EQ(ports(), (std::array<uint64_t, 4>{source(first), 0, 0, 0}));
  EXPECT_EQ(playerIndex(first), 0);
  EXPECT_EQ(playerIndex(second), -1) << "an unassigned pad's indicator is off";
  // Drops the calls made while attaching, so the list below holds just what the new assignment
  // sends.
  second.calls.clear();
  set_port_auto(2);
  EXPECT_EQ(ports(), (std::array<uint64_t, 4>{source(first), 0, source(second), 0}));
  EXPECT_EQ(playerIndex(second), 2);
  EXPECT_EQ(second.calls, std::vector<std::string>{"player 2"});
  // Asking again goes through the assignment once more, and must not repeat the player call.
  port_controller(0);
  EXPECT_EQ(second.calls.size(), 1u) << "nothing is sent again while nothing changes";
  clear_port(2);
  EXPECT_EQ(port_controller(2), 0u);
  EXPECT_EQ(playerIndex(second), -1);
}

TEST_F(Pads, ATiedPortKeepsItsControllerWhateverComesFirst) {
  auto b = std::make_unique<VirtualPad>(kMicrosoft, kXboxOne, "Pad B");
  update();
  // A controller can be on one port at a time. Tying it to port 1 also sets port 0, where auto had
  // put it, to none, so auto has to be switched on again below.
  ASSERT_TRUE(set_port_controller(1, source(*b)));
  EXPECT_EQ(port_preference(0).state, PortPreference::None) << "it came off port 0";
  EXPECT_EQ(port_preference(1).state, PortPreference::Controller);
  EXPECT_EQ(port_preference(1).identity.name, "Pad B");
  set_port_auto(0);
  b.reset();
  update();
  // The pad is gone, but port 1 keeps the preference with the stored identity. That is what brings
  // the pad back to it.
  EXPECT_EQ(ports(), (std::array<uint64_t, 4>{}));
  // B comes back first, then A: B still goes to port 2 and A to port 1.
  b = std::make_unique<VirtualPad>(kMicrosoft, kXboxOne, "Pad B");
  update();
  // Port 0 is on auto and free, yet it stays empty: a pad that matches a tied port is left for
  // that port. The new VirtualPad has another source, so the match is by identity.
  EXPECT_EQ(ports(), (std::array<uint64_t, 4>{0, source(*b), 0, 0})) << "a tied controller is not taken by auto";
  VirtualPad a(kMicrosoft, kXbox360, "Pad A");
  update();
  EXPECT_EQ(ports(), (std::array<uint64_t, 4>{source(a), source(*b), 0, 0}));
  EXPECT_EQ(playerIndex(a), 0);
  EXPECT_EQ(playerIndex(*b), 1);
  // Tying port 2 to the pad on port 1 takes it off there.
  ASSERT_TRUE(set_port_controller(2, source(*b)));
  // The preference moves along with the pad, so port 1 does not claim it back at the next
  // assignment.
  EXPECT_EQ(port_preference(1).state, PortPreference::None);
  EXPECT_EQ(ports(), (std::array<uint64_t, 4>{source(a), 0, source(*b), 0}));
  EXPECT_EQ(playerIndex(*b), 2);
}

// Two pads of one model without serials look alike: the earlier one wins
// a tied port unless the later one is on it already.
TEST_F(Pads, IdenticalPadsAndReplugs) {
  VirtualPad one(kMicrosoft, kXbox360, "Twin");
  update();
  VirtualPad two(kMicrosoft, kXbox360, "Twin");
  update();
  // Makes sure that the two cannot be told apart by identity, which the rest of the test relies
  // on.
  ASSERT_EQ(controller_identity(source(one))->guid, controller_identity(source(two))->guid);
  ASSERT_TRUE(set_port_controller(3, source(one)));
  set_port_auto(0);
  // Both pads match port 3, and the earlier one gets it. The other is then free for auto on port
  // 0.
  EXPECT_EQ(ports(), (std::array<uint64_t, 4>{source(two), 0, 0, source(one)}));
  // This pad sits on port 0, so tying it to port 3 turns port 0 to none again, and auto is set
  // once more.
  ASSERT_TRUE(set_port_controller(3, source(two)));
  set_port_auto(0);
  EXPECT_EQ(ports(), (std::array<uint64_t, 4>{source(one), 0, 0, source(two)})) << "the one on the port stays";

  // Unplugged, the port empties; plugged back, a new source takes it.
  const uint64_t old = source(two);
  two.detach();
  update();
  // The remaining twin moves from port 0 to port 3, because a tied port comes before auto. Port 0
  // is then empty, with no other pad to take it.
  EXPECT_EQ(port_controller(3), source(one)) << "its twin matches the tied port";
  EXPECT_EQ(port_controller(0), 0u);
  one.detach();
  update();
  EXPECT_EQ(ports(), (std::array<uint64_t, 4>{}));
  VirtualPad again(kMicrosoft, kXbox360, "Twin");
  update();
  // A replugged pad gets a higher source than before, so a source kept from an earlier connection
  // does not name the new one.
  EXPECT_GT(source(again), old);
  EXPECT_EQ(ports(), (std::array<uint64_t, 4>{0, 0, 0, source(again)}));
}

TEST_F(Pads, ControllerProfilesAreMadeFromTheirModel) {
  VirtualPad first(kMicrosoft, kXbox360, "Profile Pad");
  update();
  const ProfileTarget t1{ProfileTarget::Controller, source(first)};
  // The first question creates the profile, and later ones return the same object. The test holds
  // on to this pointer through the changes below.
  Profile* p1 = profile(t1);
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(p1->identity, *controller_identity(source(first)));
  EXPECT_TRUE(p1->settings.emulateTriggers);
  // Empty bindings mean that the built-in ones apply; the profile stores just what differs.
  EXPECT_TRUE(p1->bindings.empty());
  ProfileSettings s;
  s.rumbleIntensityHigh = 0.25f;
  ASSERT_TRUE(set_settings(t1, s));
  ASSERT_TRUE(set_binding(t1, controls().a, {padtest::buttonBinding(3)}));
  EXPECT_EQ(profile(t1), p1) << "found again";
  EXPECT_EQ(detail::store().controllers.size(), 1u);

  // A second pad of the model with another serial: its own copy of the
  // first one's profile, at the front.
  VirtualPad second(kMicrosoft, kXbox360, "Profile Pad");
  update();
  // Virtual pads have no serial, so the stored identities are edited to tell the two apart. The
  // first profile gets the same serial below, or it would no longer belong to the first pad.
  detail::store().identities[source(first)].serial = "aa01";
  ControllerIdentity other = *controller_identity(source(second));
  other.serial = "bb02";
  detail::store().identities[source(second)] = other;
  p1->identity.serial = "aa01";
  // Creating a profile must move the generation, which tells users of the old binding sets to
  // build them again.
  const uint64_t before = detail::profile_generation();
  Profile* p2 = profile({ProfileTarget::Controller, source(second)});
  ASSERT_NE(p2, p1);
  EXPECT_GT(detail::profile_generation(), before);
  EXPECT_EQ(&detail::store().controllers.front(), p2);
  EXPECT_EQ(p2->identity.serial, "bb02");
  // The copy takes the settings and bindings of the first profile and replaces its identity.
  EXPECT_EQ(p2->settings.rumbleIntensityHigh, 0.25f);
  EXPECT_EQ(describe(bindings_for_control({ProfileTarget::Controller, source(second)}, controls().a)),
            std::vector<std::string>{"pad button 3"});
  // Asking moves the profile to the front of the list without moving it in memory, so the pointer
  // still holds.
  EXPECT_EQ(profile(t1), p1);
  EXPECT_EQ(&detail::store().controllers.front(), p1) << "the most recently used comes first";
  EXPECT_EQ(detail::store().controllers.size(), 2u);
}

TEST_F(Pads, NewProfilesOfGameCubePadsDoNotEmulateTriggers) {
  struct Case {
    uint16_t vid, pid;
    bool emulate;
  };
  // The second case has a foreign vendor, so the NSO product id is enough by itself. The last one
  // shows that the Nintendo vendor alone does not switch emulation off.
  const Case cases[] = {{kNintendo, kAdapter, false}, {0x1234, kNsoGameCube, false}, {kNintendo, kSwitchPro, true}};
  for (const Case& c : cases) {
    VirtualPad pad(c.vid, c.pid, "Cube");
    update();
    const Profile* p = profile({ProfileTarget::Controller, source(pad)});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->settings.emulateTriggers, c.emulate) << std::hex << c.pid;
    EXPECT_EQ(p->identity.port.has_value(), c.pid == kAdapter) << "the adapter's port is part of its identity";
    // Each pad has to leave before the next one comes, so the cases do not meet.
    pad.detach();
    update();
  }
}

// The button table follows SDL's type; the first line is what SDL2 says
// the virtual pad is.
TEST_F(Pads, BuiltInBindingsFollowThePadType) {
  struct Case {
    uint16_t vid, pid;
    sdl3::GamepadType type;
    const char* z;
    const char* b;
    bool lr;  // L and R on buttons
  };
  const Case cases[] = {
      {kMicrosoft, kXbox360, sdl3::GAMEPAD_TYPE_XBOX360, "pad button 10", "pad button 2", false},
      {kMicrosoft, kXboxOne, sdl3::GAMEPAD_TYPE_XBOXONE, "pad button 10", "pad button 2", false},
      {kNintendo, kSwitchPro, sdl3::GAMEPAD_TYPE_NINTENDO_SWITCH_PRO, "pad button 10", "pad button 1", false},
      {kNintendo, kAdapter, sdl3::GAMEPAD_TYPE_GAMECUBE, "pad button 10", "pad button 2", true},
      {0x1234, 0x5678, sdl3::GAMEPAD_TYPE_STANDARD, "pad button 10", "pad button 1", false},
  };
  const PadControls& c = controls();
  for (const Case& k : cases) {
    VirtualPad pad(k.vid, k.pid, "Typed");
    update();
    // The lookup with at() throws if update() has not opened the pad, and the test stops there.
    const auto& gc = zezedo::gamepad::g_GameControllers.at(pad.instance());
    EXPECT_EQ(sdl3::GetGamepadType(gc.gamepad), k.type) << std::hex << k.pid;
    // The table itself, before any profile or port setting is applied to it.
    const std::vector<Binding> list = detail::default_pad_bindings(source(pad));
    auto of = [&](uint64_t control) {
      std::vector<Binding> out;
      for (const Binding& b : list)
        if (b.control == control) out.push_back(b);
      return describe(out);
    };
    EXPECT_EQ(of(c.z), std::vector<std::string>{k.z}) << std::hex << k.pid;
    EXPECT_EQ(of(c.b), std::vector<std::string>{k.b}) << std::hex << k.pid;
    // L and R get buttons just on the GameCube type; for the others they are left to trigger
    // emulation.
    EXPECT_EQ(of(c.l).empty(), !k.lr) << std::hex << k.pid;
    EXPECT_EQ(of(c.back), std::vector<std::string>{"pad button 4"});
    EXPECT_EQ(of(c.touchpad), std::vector<std::string>{"pad button 20"});
    // SDL's vertical axis grows downwards, so the negative half is up and drives the control
    // positively, and the positive half has scale -1.
    EXPECT_EQ(of(c.left_y), (std::vector<std::string>{"axis 1 -", "axis 1 + x-1"}));
    // 35 bindings for a pad without L and R buttons, 37 with them.
    EXPECT_EQ(list.size(), (k.lr ? 2u : 0u) + 10 + 10 + 15) << std::hex << k.pid;
    // The table is not tied to a device. The pad's source is filled in when a port's set is built.
    for (const Binding& b : list) EXPECT_EQ(b.input.source, 0u);
    pad.detach();
    update();
  }
  // A source that is no pad, known or not, gives an empty list.
  EXPECT_TRUE(detail::default_pad_bindings(input::keyboard_source().id).empty());
  EXPECT_TRUE(detail::default_pad_bindings(424242).empty());
}

// SDL2 gives no pad the NSO GameCube controller's type, so its table is
// looked at on a Switch Pro entry with that product id.
TEST_F(Pads, TheNsoGameCubeTableOnASwitchProPad) {
  VirtualPad pad(kNintendo, kSwitchPro, "Pro");
  update();
  // Changes the product id in the library's own record of the open pad. SDL still reports the
  // Switch Pro type, so the table must look at the id as well.
  zezedo::gamepad::g_GameControllers.at(pad.instance()).pid = kNsoGameCube;
  const PadControls& c = controls();
  const std::vector<Binding> list = detail::default_pad_bindings(source(pad));
  // Grouped by control, because one button can serve two: button 4 is on Z and on back here.
  std::map<uint64_t, std::vector<std::string>> by;
  for (const Binding& b : list) by[b.control].push_back(describe(b));
  EXPECT_EQ(by[c.z], std::vector<std::string>{"pad button 4"}) << "on the back button";
  EXPECT_EQ(by[c.back], std::vector<std::string>{"pad button 4"});
  EXPECT_EQ(by[c.l], std::vector<std::string>{"pad button 9"});
  EXPECT_EQ(by[c.r], std::vector<std::string>{"pad button 10"});
  EXPECT_EQ(by[c.b], std::vector<std::string>{"pad button 2"});
}

TEST_F(Pads, AControllerPortsSetEmulatesTriggersAndTakesDeadZones) {
  VirtualPad pad(kMicrosoft, kXbox360, "Set Pad");
  update();
  const PadControls& c = controls();
  const ProfileTarget t{ProfileTarget::Controller, source(pad)};
  // Asks by port number, which gives the set with the profile's settings applied. Asking with a
  // ProfileTarget, as further down, reads the controller's bindings instead.
  auto bindingsOf = [&](uint64_t control) { return bindings_for_control(0u, control); };
  const std::vector<Binding> l = bindingsOf(c.l);
  ASSERT_EQ(l.size(), 1u);
  // With emulation on, L is the trigger axis with a threshold: below it only the analog value
  // moves, above it L is pressed too.
  EXPECT_EQ(describe(l[0]), describe(padtest::axisBinding(4, zezedo::binding::AxisDirection::Positive)) + " t" +
                                fmt::format("{}", kDefaultTriggerThreshold));
  EXPECT_EQ(l[0].input.source, source(pad));
  EXPECT_EQ(describe(bindingsOf(c.trigger_l)), std::vector<std::string>{"axis 4 +"});
  for (const Binding& b : bindingsOf(c.left_x)) EXPECT_EQ(b.deadZone, kDefaultStickDeadZone);
  // The stick dead zones are not put on the triggers, although both are axes.
  for (const Binding& b : bindingsOf(c.trigger_l)) EXPECT_EQ(b.deadZone, 0.0f) << "triggers keep their own";

  ProfileSettings s = profile(t)->settings;
  // The right dead zone is set to 0.5 in the same step, but with dead zones off it must read as 0
  // until they are switched on again.
  s.useDeadzones = false;
  s.emulateTriggers = false;
  s.rightStickDeadZone = 0.5f;
  ASSERT_TRUE(set_settings(t, s));
  EXPECT_TRUE(bindingsOf(c.l).empty());
  for (const Binding& b : bindingsOf(c.right_y)) EXPECT_EQ(b.deadZone, 0.0f);
  s.useDeadzones = true;
  ASSERT_TRUE(set_settings(t, s));
  for (const Binding& b : bindingsOf(c.right_y)) EXPECT_EQ(b.deadZone, 0.5f);
  // Left and right have separate values, so the change to the right stick leaves the left one at
  // its default.
  for (const Binding& b : bindingsOf(c.left_y)) EXPECT_EQ(b.deadZone, kDefaultStickDeadZone);

  // The program's controller defaults replace the built-in bindings of the
  // controls they name.
  set_default_controller_bindings({padtest::buttonBinding(5, c.a), padtest::keyBinding(4, c.b)});
  // The default for A wins over the built-in button, while B keeps its built-in one because the
  // entry given for it is a key.
  EXPECT_EQ(describe(bindings_for_control(t, c.a)), std::vector<std::string>{"pad button 5"});
  EXPECT_EQ(describe(bindings_for_control(t, c.b)), std::vector<std::string>{"pad button 2"})
      << "a key is no pad input";
  // A set exists for a connected pad; the keyboard's source gives null and not an empty set.
  ASSERT_NE(controller_binding_set(source(pad)), nullptr);
  EXPECT_EQ(controller_binding_set(input::keyboard_source().id), nullptr);
}

TEST_F(Pads, TheTriggerAndItsClickDoNotConflict) {
  VirtualPad pad(kMicrosoft, kXbox360, "Conflict Pad");
  update();
  const PadControls& c = controls();
  const ProfileTarget t{ProfileTarget::Controller, source(pad)};
  // With emulation on, this input feeds both the analog right trigger and R.
  const PhysicalInput rightTrigger{0, PhysicalInput::GamepadAxis{5, zezedo::binding::AxisDirection::Positive}};
  // Seen from R, the trigger it is derived from is no conflict. Seen from A, the trigger is
  // reported but R is not, so one axis is not counted twice.
  EXPECT_TRUE(find_conflicts(t, c.r, rightTrigger).empty());
  EXPECT_EQ(find_conflicts(t, c.a, rightTrigger), std::vector<uint64_t>{c.trigger_r});
  const PhysicalInput fullLeftX{0, PhysicalInput::GamepadAxis{0, zezedo::binding::AxisDirection::Full}};
  EXPECT_EQ(find_conflicts(t, c.a, fullLeftX), std::vector<uint64_t>{c.left_x}) << "a full axis meets its halves";
  // Reassign takes the button away from its former owner. Button 1 belongs to X on this pad type,
  // where B is on 2, so X ends up unbound.
  ASSERT_TRUE(rebind(t, c.a, PhysicalInput{0, PhysicalInput::GamepadButton{1}}, ConflictPolicy::Reassign));
  EXPECT_TRUE(bindings_for_control(t, c.x).empty()) << "east came off X";
  EXPECT_EQ(describe(bindings_for_control(t, c.a)), std::vector<std::string>{"pad button 1"});
}

// Gamepad action bindings wait for a controller; the assignment moving the
// generation brings them in.
TEST_F(Pads, PadActionBindingsJoinWithTheController) {
  const PadControls& c = controls();
  set_action_bindings(0, {padtest::buttonBinding(7, c.misc1)});
  // The binding is stored, but a pad binding needs a source, and port 0 has no controller yet.
  EXPECT_TRUE(bindings_for_control(0u, c.misc1).empty());
  VirtualPad pad(kMicrosoft, kXbox360, "Action Pad");
  update();
  const std::vector<Binding> got = bindings_for_control(0u, c.misc1);
  // The action binding is added behind the built-in one and does not replace it, so back() is the
  // action's.
  ASSERT_EQ(got.size(), 2u) << "the built-in misc 1 and the action binding";
  EXPECT_EQ(got.back().input.source, source(pad));
  EXPECT_EQ(describe(got.back()), "pad button 7");
}

// Presses on the pad reach the port's record.
TEST_F(Pads, APadsPressesReachThePort) {
  detail::initialize();
  VirtualPad pad(kMicrosoft, kXbox360, "Play Pad");
  update();
  PADStatus s{};
  ASSERT_TRUE(detail::read(0, s));
  // A port with a pad at rest reads successfully, with no button set. That differs from an empty
  // port, where the read fails.
  EXPECT_EQ(s.button, 0);
  pad.button(SDL_CONTROLLER_BUTTON_A, true);
  pad.button(SDL_CONTROLLER_BUTTON_BACK, true);
  // SDL reports up as negative, so the lowest value must come out as the highest stick value, 127.
  // The sign is turned and the result kept within range.
  pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
  // About half of the axis range, which comes out as 64, about half of 127. A rescaling after the
  // dead zone would give less.
  pad.axis(SDL_CONTROLLER_AXIS_RIGHTX, 16384);
  pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  update();
  // Cleared first, so the values checked below can come only from this read.
  s = PADStatus{};
  ASSERT_TRUE(detail::read(0, s));
  EXPECT_EQ(s.button, PAD_BUTTON_A | PAD_TRIGGER_L) << "a full trigger clicks L";
  // The back button has no bit in the normal button word and is reported here.
  EXPECT_EQ(s.extButtons, 0x2000u);
  EXPECT_EQ(s.stickY, 127);
  EXPECT_EQ(s.substickX, 64) << "past the dead zone, not rescaled";
  // The full analog value is kept next to the L click, so emulation adds the button and does not
  // use up the axis.
  EXPECT_EQ(s.triggerL, 180);
  EXPECT_EQ(detail::controller_source(0), source(pad));
  EXPECT_TRUE(connected(0));
  pad.detach();
  update();
  s = PADStatus{};
  // With the pad gone the port has no controller, and the read reports that by returning false.
  EXPECT_FALSE(detail::read(0, s));
}

}  // namespace
