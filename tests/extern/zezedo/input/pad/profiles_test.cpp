// Keyboard profiles, their defaults and edits, the validity rules, groups
// and identity matching: no configuration folder, no controllers.
#include "zezedo/lib/input/pad/profiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "pad_fixture.h"
#include "zezedo/lib/input/pad/controls.hpp"

namespace {

using namespace zezedo::pad;
using namespace padtest;
using zezedo::binding::AxisDirection;
using zezedo::binding::ControlDescriptor;
using zezedo::binding::ControlKind;

// Scancodes in the form describe prints them: a binding of kKeyS reads "key 22" in the expected
// strings below.
constexpr uint32_t kSpace = 44, kKeyA = 4, kKeyS = 22, kKeyD = 7;
const ProfileTarget kPort0{ProfileTarget::Keyboard, 0};

// Fixture for the tests that store profiles, defaults or port choices. Checks of pure rules, such
// as valid_settings or match, use plain TEST because they leave nothing behind.
class Profiles : public PadState {};

TEST_F(Profiles, AFreshProcessHasDefaultKeyboardProfiles) {
  const PadControls& c = controls();
  // Two defaults name c.b, so that control collects both, in the order given: key 22, then key 7.
  set_default_keyboard_bindings(1, {keyBinding(kKeyA, c.a), keyBinding(kKeyS, c.b), keyBinding(kKeyD, c.b)});
  for (uint32_t port = 0; port < 4; ++port) {
    const Profile* p = profile({ProfileTarget::Keyboard, port});
    ASSERT_NE(p, nullptr);
    // Defaults live outside the profile. Port 1 has three of them, yet its bindings map is as
    // empty as the others; bindings_for_control brings the two together.
    EXPECT_EQ(p->settings, ProfileSettings{});
    EXPECT_TRUE(p->bindings.empty());
    EXPECT_EQ(p->identity, ControllerIdentity{});
  }
  const ProfileSettings s;
  uint32_t bits = 0;
  // Comparing bits pins the exact float, about 0.244 here and 0.951 below, so a default that is
  // off by one rounding step still fails. memcpy reads the bits without breaking the aliasing
  // rules.
  std::memcpy(&bits, &s.leftStickDeadZone, 4);
  EXPECT_EQ(bits, 0x3E7A01F4u);
  std::memcpy(&bits, &s.rightTriggerThreshold, 4);
  EXPECT_EQ(bits, 0x3F735FE7u);
  EXPECT_EQ(describe(bindings_for_control({ProfileTarget::Keyboard, 1}, c.b)),
            (std::vector<std::string>{"key 22", "key 7"}));
  EXPECT_EQ(bindings_for_control({ProfileTarget::Keyboard, 1}, c.b)[0].control, c.b);
  EXPECT_TRUE(bindings_for_control(kPort0, c.b).empty()) << "port 0 has no defaults";
  // Keyboard ports run from 0 to 3. Past that, a lookup gives null, an edit is refused and a query
  // gives an empty list.
  EXPECT_EQ(profile({ProfileTarget::Keyboard, 4}), nullptr);
  EXPECT_FALSE(set_binding({ProfileTarget::Keyboard, 4}, c.a, {keyBinding(kKeyA)}));
  EXPECT_TRUE(bindings_for_control({ProfileTarget::Keyboard, 4}, c.a).empty());
  EXPECT_TRUE(bindings_for_control(kPort0, 999999).empty()) << "unknown control";
}

// An edit is all or nothing: one bad binding refuses the whole list, and what the control had
// before stays.
TEST_F(Profiles, AListWithOneBadBindingChangesNothing) {
  const PadControls& c = controls();
  // The baseline. Key 4 must still be there after every refused edit below.
  ASSERT_TRUE(set_binding(kPort0, c.a, {keyBinding(kKeyA)}));
  Binding dead = keyBinding(kKeyS);
  dead.deadZone = 1;
  Binding high = keyBinding(kKeyS);
  high.threshold = 1.5f;
  Binding nan = keyBinding(kKeyS);
  nan.scale = std::numeric_limits<float>::quiet_NaN();
  Binding heldPad = keyBinding(kKeyS);
  // The main input is a valid key, so only the held input, a pad button, can get this binding
  // refused. Validation has to look into the held list too.
  heldPad.held.push_back({buttonBinding(0).input, 0.5f});
  const std::vector<Binding> bad[] = {{keyBinding(kKeyS), buttonBinding(0)},
                                      {dead},
                                      {high},
                                      {nan},
                                      {heldPad},
                                      {keyBinding(0)},
                                      {keyBinding(512)},
                                      {mouseBinding(33)}};
  // rebind takes a single binding, so it gets list.back(). In the first list the front is a valid
  // key and the bad pad button comes last; front() would make that rebind succeed.
  for (const auto& list : bad) {
    EXPECT_FALSE(set_binding(kPort0, c.a, list)) << describe(list.front());
    EXPECT_FALSE(rebind(kPort0, c.a, list.back(), ConflictPolicy::Reassign)) << describe(list.back());
  }
  EXPECT_EQ(describe(bindings_for_control(kPort0, c.a)), std::vector<std::string>{"key 4"});
  // The accepted side of each limit: threshold 1 passes where 1.5 failed, dead zone 0.99 where 1
  // failed, mouse button 32 where 33 failed, and key 511 where 512 failed.
  Binding edge = keyBinding(kKeyS);
  edge.threshold = 1;
  edge.deadZone = 0.99f;
  EXPECT_TRUE(set_binding(kPort0, c.a, {edge, mouseBinding(32), keyBinding(511)}));
  // The cast picks the overload that takes a control id, which must be registered. The overload
  // taking a name stores it unchecked, so bindings for a control that doesn't exist yet are kept.
  EXPECT_FALSE(set_binding(kPort0, uint64_t(9999), {keyBinding(kKeyA)})) << "an unregistered control";
  EXPECT_TRUE(set_binding(kPort0, "some.future.control", {keyBinding(kKeyA)})) << "names are not checked";
}

TEST_F(Profiles, StoredBindingsCarryNoSource) {
  const PadControls& c = controls();
  Binding b = keyBinding(kKeyA);
  // A source id names one live device. A profile has to work for whichever device is there, so
  // set_binding zeroes the id on the main input and on each held one.
  b.input.source = 77;
  b.held.push_back({keyBinding(kKeyS).input, 0.5f});
  b.held[0].input.source = 78;
  ASSERT_TRUE(set_binding(kPort0, c.a, {b}));
  // The map is keyed by control name, not by the numeric id used in the calls.
  const Binding stored = profile(kPort0)->bindings.at("zezedo.pad.a").at(0);
  EXPECT_EQ(stored.input.source, 0u);
  EXPECT_EQ(stored.held.at(0).input.source, 0u);
}

// Clearing and resetting differ in what they leave in the map. An explicit empty list hides the
// defaults; a missing entry lets them through.
TEST_F(Profiles, ClearAndResetToDefaults) {
  const PadControls& c = controls();
  set_default_keyboard_bindings(0, {keyBinding(kKeyA, c.a), keyBinding(kKeyS, c.b)});
  set_binding(kPort0, c.x, {keyBinding(kKeyD)});
  clear_bindings(kPort0);
  for (uint64_t id : {c.a, c.b, c.x}) EXPECT_TRUE(bindings_for_control(kPort0, id).empty()) << id;
  // The three entries are a and b, which had only defaults, and x, which had only a binding of its
  // own. Without entries for a and b their defaults would show again.
  EXPECT_EQ(profile(kPort0)->bindings.size(), 3u) << "each an explicit empty list";
  reset_to_defaults(kPort0);
  EXPECT_EQ(describe(bindings_for_control(kPort0, c.a)), std::vector<std::string>{"key 4"});
  EXPECT_EQ(describe(bindings_for_control(kPort0, c.b)), std::vector<std::string>{"key 22"});
  // x had no default, so a reset leaves it with nothing; key 7 is not brought back.
  EXPECT_TRUE(bindings_for_control(kPort0, c.x).empty());
  EXPECT_TRUE(profile(kPort0)->bindings.empty());
}

TEST_F(Profiles, RebindTakesTheInputOffOtherControlsOfTheGroup) {
  const PadControls& c = controls();
  // Starting point: a has key 4, b has keys 44 and 22.
  set_default_keyboard_bindings(0, {keyBinding(kKeyA, c.a), keyBinding(kSpace, c.b), keyBinding(kKeyS, c.b)});
  EXPECT_EQ(find_conflicts(kPort0, c.a, keyBinding(kSpace).input), std::vector<uint64_t>{c.b});
  // The new input replaces a's whole list, so key 4 goes as well. b loses only the shared key 44
  // and keeps 22, although both came from defaults.
  ASSERT_TRUE(rebind(kPort0, c.a, keyBinding(kSpace).input, ConflictPolicy::Reassign));
  EXPECT_EQ(describe(bindings_for_control(kPort0, c.a)), std::vector<std::string>{"key 44"});
  EXPECT_EQ(describe(bindings_for_control(kPort0, c.b)), std::vector<std::string>{"key 22"});

  // Allow leaves the other control its input; the last input of a control
  // reassigned away leaves it explicitly unbound.
  ASSERT_TRUE(rebind(kPort0, c.x, keyBinding(kSpace).input, ConflictPolicy::Allow));
  EXPECT_EQ(describe(bindings_for_control(kPort0, c.a)), std::vector<std::string>{"key 44"});
  // Key 44 is now on both a and x. Reassign takes it from every holder in the group, not just the
  // first one found.
  ASSERT_TRUE(rebind(kPort0, c.y, keyBinding(kSpace).input, ConflictPolicy::Reassign));
  EXPECT_TRUE(bindings_for_control(kPort0, c.a).empty());
  // The entry must exist and be empty. Were it erased, a's default key 4 would come back.
  EXPECT_TRUE(profile(kPort0)->bindings.at("zezedo.pad.a").empty());
  EXPECT_TRUE(bindings_for_control(kPort0, c.x).empty());

  // Other groups never conflict.
  const uint64_t hotkey = zezedo::binding::register_control({"app.hotkey.screenshot", ControlKind::Digital, ""});
  set_binding(kPort0, hotkey, {keyBinding(kKeyS)});
  EXPECT_EQ(find_conflicts(kPort0, c.a, keyBinding(kKeyS).input), std::vector<uint64_t>{c.b});
  // An unknown control or a port out of range yields no conflicts instead of failing.
  EXPECT_TRUE(find_conflicts(kPort0, 9999, keyBinding(kKeyS).input).empty());
  EXPECT_TRUE(find_conflicts({ProfileTarget::Keyboard, 6}, c.a, keyBinding(kKeyS).input).empty());
}

// A later call replaces defaults control by control: a gets the new list, while b, which the
// second call doesn't mention, keeps key 22.
TEST_F(Profiles, TheLatestDefaultsOfAControlWin) {
  const PadControls& c = controls();
  set_default_keyboard_bindings(0, {keyBinding(kKeyA, c.a), keyBinding(kKeyS, c.b)});
  // Unlike set_binding, which refuses a list with one bad entry, this call drops the pad button
  // and keeps the key.
  set_default_keyboard_bindings(0, {keyBinding(kKeyD, c.a), buttonBinding(0, c.a)});
  EXPECT_EQ(describe(bindings_for_control(kPort0, c.a)), std::vector<std::string>{"key 7"})
      << "the pad button is dropped";
  EXPECT_EQ(describe(bindings_for_control(kPort0, c.b)), std::vector<std::string>{"key 22"});
  const uint64_t before = detail::profile_generation();
  set_default_keyboard_bindings(4, {keyBinding(kKeyD, c.a)});
  EXPECT_EQ(detail::profile_generation(), before) << "port 4 is ignored";
  set_default_keyboard_bindings(2, {keyBinding(kKeyD, c.a)});
  EXPECT_GT(detail::profile_generation(), before);
}

// The generation must rise on each accepted edit, even one that changes no value, such as storing
// default settings in a fresh profile or passing an empty list of defaults.
TEST_F(Profiles, EveryEditMovesTheGeneration) {
  const PadControls& c = controls();
  std::vector<std::pair<const char*, std::function<void()>>> edits = {
      {"set_binding", [&] { set_binding(kPort0, c.a, {keyBinding(kKeyA)}); }},
      {"set_settings", [&] { set_settings(kPort0, ProfileSettings{}); }},
      {"reset_to_defaults", [&] { reset_to_defaults(kPort0); }},
      {"clear_bindings", [&] { clear_bindings(kPort0); }},
      {"keyboard defaults", [&] { set_default_keyboard_bindings(3, {}); }},
      {"controller defaults", [&] { set_default_controller_bindings({}); }},
      {"legacy controller", [&] { detail::add_legacy_controller(Profile{}); }},
      {"port auto", [&] { set_port_auto(2); }},
      {"port cleared", [&] { clear_port(2); }},
      {"legacy preference", [&] { detail::set_legacy_preference(1, {}); }},
      {"a new control",
       [&] {
         // The static counter gives a fresh name on each run, so the control is still new when the
         // test is repeated within one process.
         static int n = 0;
         zezedo::binding::register_control({"app.new.control" + std::to_string(++n), ControlKind::Digital, ""});
       }},
  };
  for (auto& [what, edit] : edits) {
    // Read again for each edit, so one that fails to move the counter can't hide behind an earlier
    // one that did.
    const uint64_t before = detail::profile_generation();
    edit();
    EXPECT_GT(detail::profile_generation(), before) << what;
  }
  const uint64_t before = detail::profile_generation();
  EXPECT_FALSE(set_settings(kPort0, ProfileSettings{.wpadExtension = 3}));
  EXPECT_EQ(detail::profile_generation(), before) << "a refused edit";
}

// Dead zones run from 0 up to but not including 1, trigger thresholds from 0 to 1 inclusive.
// Negative zero compares equal to 0 and passes. NaN makes every ordered comparison false, so a
// check that only looks for values too low or too high would let it in.
TEST(ProfileRules, ValidSettings) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    ProfileSettings s;
    bool valid;
  };
  const Case cases[] = {
      {"defaults", {}, true},
      {"negative zero dead zone", {.leftStickDeadZone = -0.0f}, true},
      {"dead zone 1", {.rightStickDeadZone = 1}, false},
      {"dead zone just below 1", {.rightStickDeadZone = 0.9999f}, true},
      {"negative dead zone", {.leftStickDeadZone = -0.1f}, false},
      {"NaN dead zone", {.leftStickDeadZone = nan}, false},
      {"threshold 1", {.leftTriggerThreshold = 1}, true},
      {"threshold 0", {.rightTriggerThreshold = 0}, true},
      {"threshold above 1", {.rightTriggerThreshold = 1.01f}, false},
      {"infinite rumble", {.rumbleIntensityLow = inf}, false},
      {"rumble 1", {.rumbleIntensityHigh = 1}, true},
      {"negative rumble", {.rumbleIntensityHigh = -0.5f}, false},
      {"classic extension", {.wpadExtension = 2}, true},
      {"extension 3", {.wpadExtension = 3}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(valid_settings(c.s), c.valid) << c.what;
}

TEST(ProfileRules, InputsBelongToTheirKindOfProfile) {
  const ProfileTarget kb{ProfileTarget::Keyboard, 0}, pad{ProfileTarget::Controller, 5};
  // This one fits neither kind of profile: its main input is a pad button, which a keyboard
  // profile refuses, and its held input is a key, which a controller profile refuses.
  Binding heldKey = buttonBinding(3);
  heldKey.held.push_back({keyBinding(kKeyA).input, 0.5f});
  Binding heldNan = buttonBinding(3);
  heldNan.held.push_back({buttonBinding(4).input, std::numeric_limits<float>::quiet_NaN()});
  // The cast gets an arbitrary number past the type, so the direction has to be checked at run
  // time.
  Binding badDirection = axisBinding(2, AxisDirection(3));
  struct Case {
    const char* what;
    Binding b;
    bool keyboard, controller;
  };
  const Case cases[] = {
      {"key", keyBinding(kKeyA), true, false},
      {"mouse", mouseBinding(1), true, false},
      {"pad button", buttonBinding(25), false, true},
      {"pad button 26", buttonBinding(26), false, false},
      {"axis", axisBinding(5, AxisDirection::Negative), false, true},
      {"axis 6", axisBinding(6, AxisDirection::Full), false, false},
      {"bad direction", badDirection, false, false},
      {"held key on a pad binding", heldKey, false, false},
      {"held input of NaN threshold", heldNan, false, false},
  };
  // Each case is tried on both kinds of target. The accepted limits are button 25 and axis 5; one
  // higher is refused by both.
  for (const Case& c : cases) {
    EXPECT_EQ(valid_binding(kb, c.b), c.keyboard) << c.what;
    EXPECT_EQ(valid_binding(pad, c.b), c.controller) << c.what;
  }
}

TEST(ProfileRules, GroupsComeFromTheNameWhenNotGiven) {
  struct Case {
    const char* name;
    const char* group;
    const char* expected;
  };
  // No fixed number of name parts gives the group: "ext" controls stay with the pad, "cl" forms a
  // group of its own, and "app" takes just the first part. Since conflicts are looked up within a
  // group, changing a row here changes which controls can take inputs from each other.
  const Case cases[] = {{"zezedo.pad.a", "", "zezedo.pad"},
                        {"zezedo.pad.ext.back", "", "zezedo.pad"},
                        {"zezedo.wpad.cl.zl", "", "zezedo.wpad.cl"},
                        {"zezedo.wpad.a", "", "zezedo.wpad"},
                        {"app.hotkey.save", "", "app"},
                        {"plain", "", "plain"},
                        {"zezedo.pad.a", "mine", "mine"}};
  for (const Case& c : cases) EXPECT_EQ(group(ControlDescriptor{c.name, ControlKind::Digital, c.group}), c.expected);
}

TEST(Identities, SerialsAreNormalised) {
  // Letters go to lower case and the separators ":" and "-" are dropped, so differently written
  // forms of one serial compare equal. The underscore below stays.
  EXPECT_EQ(detail::normalize_serial("AB:CD-12"), "abcd12");
  EXPECT_EQ(detail::normalize_serial("--::"), "");
  // The last two bytes are one UTF-8 letter. A lowering that depends on the locale could alter
  // them and spoil the comparison.
  EXPECT_EQ(detail::normalize_serial("Zz_9\xC3\x89"), "zz_9\xC3\x89") << "only ASCII letters change";
}

// Score 2 needs the same GUID and port, and the same serial if one is stored. Score 1 is for a
// different GUID when the serial and both ids agree. Anything else is 0.
TEST(Identities, MatchScores) {
  const ControllerIdentity stored{"030000005e0400008e02000014010000", "AB:CD-12", 0x045E, 0x028E, "Pad", {}};
  ControllerIdentity otherConnection = stored;
  otherConnection.guid = "050000005e0400008e02000000000000";
  // Written differently from the stored "AB:CD-12", but equal once normalised.
  otherConnection.serial = "abcd12";
  ControllerIdentity otherSerial = stored;
  otherSerial.serial = "ab-cd-99";
  ControllerIdentity noSerial = stored;
  noSerial.serial = "";
  ControllerIdentity otherModel = otherConnection;
  // GUID and serial are those of otherConnection; only the product id differs, which is enough to
  // turn score 1 into 0.
  otherModel.pid = 0x02EA;
  ControllerIdentity adapter{"03000000790000004318000010010000", "", 0x057E, 0x0337, "GC", 1};
  ControllerIdentity adapterOtherPort = adapter;
  adapterOtherPort.port = 2;
  ControllerIdentity adapterNoPort = adapter;
  // An absent port is a value of its own here, not a wildcard: it doesn't match port 1.
  adapterNoPort.port.reset();
  struct Case {
    const char* what;
    ControllerIdentity stored, actual;
    uint32_t score;
  };
  const Case cases[] = {
      {"itself", stored, stored, 2},
      {"another connection, same serial and ids", stored, otherConnection, 1},
      {"another connection of another model", stored, otherModel, 0},
      {"same GUID, another serial", stored, otherSerial, 0},
      {"same GUID, the device reports no serial", stored, noSerial, 0},
      {"stored without serial, same GUID", noSerial, otherSerial, 2},
      {"stored without serial, another GUID", noSerial, otherConnection, 0},
      {"stored with no GUID", ControllerIdentity{"", "abcd12", 0x045E, 0x028E, "", {}}, otherConnection, 0},
      {"adapter on its port", adapter, adapter, 2},
      {"adapter on another port", adapter, adapterOtherPort, 0},
      {"adapter without port against one with", adapterNoPort, adapter, 0},
  };
  // The order of arguments matters. A stored identity without a serial accepts a device that
  // reports one, but a stored serial refuses a device that reports none.
  for (const Case& c : cases) EXPECT_EQ(detail::match(c.stored, c.actual), c.score) << c.what;
}

TEST_F(Profiles, PortsOutOfRangeAreNeutral) {
  EXPECT_EQ(port_preference(7), PortPreference{});
  EXPECT_EQ(port_preference(7).state, PortPreference::None);
  EXPECT_EQ(port_controller(7), 0u);
  EXPECT_FALSE(set_port_controller(7, 5));
  // Id 2 exists but is the keyboard. The refusal must also leave the port alone, which the next
  // line checks: port 0 is still Auto.
  EXPECT_FALSE(set_port_controller(0, 2)) << "the keyboard is no gamepad";
  EXPECT_EQ(port_preference(0).state, PortPreference::Auto);
  for (uint32_t p = 1; p < 4; ++p) EXPECT_EQ(port_preference(p).state, PortPreference::None);
  // Keyboard profiles exist from the start; a controller id that isn't a gamepad has none.
  EXPECT_EQ(profile({ProfileTarget::Controller, 2}), nullptr);
}

}  // namespace
