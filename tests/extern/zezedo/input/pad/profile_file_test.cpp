// input.json on real files in a fresh folder: the first start's file, the
// written form, round trips, every refusal, the size limit, a folder that
// cannot be written, and the player's unreadable file kept beside the
// new one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>

#include "child.h"
#include "pad_fixture.h"
#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/input/gamepad.hpp"
#include "zezedo/lib/input/pad/controls.hpp"
#include "zezedo/lib/input/pad/profiles.hpp"
#include "zezedo/lib/input/pad/profiles_internal.hpp"

namespace {

using namespace zezedo::pad;
using namespace padtest;
using zezedo::binding::AxisDirection;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// Drives the profile store against a real folder. Tests either start in it as the program does, or
// put a text there and load it directly; in both cases the state in memory is dropped first, so
// whatever is seen afterwards came from the file or from the defaults.
class ProfileFile : public PadState {
 protected:
  std::string inputJson() const { return file("input.json"); }
  // A fresh process starting on the folder as it is.
  bool restart() {
    // Dropping the state before starting is what makes a round trip meaningful, since values left
    // in memory would hide a file that was not read. The log is cleared so that warnings() speaks
    // of this start alone.
    resetPadState();
    lines().clear();
    startIn(dir_->path());
    return true;
  }
  // Loads without startIn(), so the caller gets the result of load_profiles() itself and can check
  // that the file on disk is still exactly the text given.
  bool loadText(const std::string& text) {
    writeText(inputJson(), text);
    resetPadState();
    lines().clear();
    configPath_ = dir_->path();
    // The configuration holds a bare pointer, so the path is kept in a member string that outlives
    // this call; a local string would leave the pointer dangling.
    zezedo::g_config.configPath = configPath_.c_str();
    return load_profiles(dir_->path());
  }
  // Keeps the messages of this module in the order they were logged and cuts off the 13 characters
  // of their prefix. Other lines are skipped.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const std::string& l : lines())
      if (l.rfind("zezedo::pad: ", 0) == 0) out.push_back(l.substr(13));
    return out;
  }
  // at() throws on a missing member, so a file without the expected shape fails the test instead
  // of comparing against an empty value.
  static Json keyboardBindings(uint32_t port, const std::string& text) {
    return Json::parse(text).at("keyboard").at(port).at("bindings");
  }
};

// Members stand in alphabetical order because the JSON library keeps objects sorted. The long
// decimals are single precision values widened to double, so their digits go past what a float
// holds. There is no newline at the end, so the caller can put a comma between profiles.
std::string defaultProfileText(const std::string& indent) {
  return indent + "{\n" + indent + "  \"bindings\": {},\n" + indent + "  \"settings\": {\n" + indent +
         "    \"emulateTriggers\": true,\n" + indent + "    \"forceDeviceRumble\": false,\n" + indent +
         "    \"leftStickDeadZone\": 0.24414807558059692,\n" + indent +
         "    \"leftTriggerThreshold\": 0.9506821036338806,\n" + indent +
         "    \"rightStickDeadZone\": 0.24414807558059692,\n" + indent +
         "    \"rightTriggerThreshold\": 0.9506821036338806,\n" + indent + "    \"rumbleIntensityHigh\": 0.5,\n" +
         indent + "    \"rumbleIntensityLow\": 0.5,\n" + indent + "    \"useDeadzones\": true,\n" + indent +
         "    \"wpadExtension\": \"freestyle\"\n" + indent + "  }\n" + indent + "}";
}

TEST_F(ProfileFile, AFirstStartWritesTheDefaults) {
  startIn(dir_->path());
  // 0x8000 / 65535 in single precision is 0.50000762939453125, halfway
  // between two 16-digit forms; the JSON library writes the upper one.
  const std::string profile = defaultProfileText("    ");
  // The comparison is byte for byte, so spacing, member order and number format all count.
  // "$version" leads because '$' sorts before the letters. Port 0 starts on automatic choice and
  // the other three on none.
  const std::string expected =
      "{\n"
      "  \"$version\": 1,\n"
      "  \"controllers\": [],\n"
      "  \"device\": {\n"
      "    \"rumbleIntensityHigh\": 0.5000076293945313,\n"
      "    \"rumbleIntensityLow\": 0.5000076293945313\n"
      "  },\n"
      "  \"keyboard\": [\n" +
      profile + ",\n" + profile + ",\n" + profile + ",\n" + profile +
      "\n"
      "  ],\n"
      "  \"ports\": [\n"
      "    {\n"
      "      \"state\": \"auto\"\n"
      "    },\n"
      "    {\n"
      "      \"state\": \"none\"\n"
      "    },\n"
      "    {\n"
      "      \"state\": \"none\"\n"
      "    },\n"
      "    {\n"
      "      \"state\": \"none\"\n"
      "    }\n"
      "  ]\n"
      "}\n";
  EXPECT_EQ(readText(inputJson()), expected);
  EXPECT_FALSE(legacy_migration().has_value());
  EXPECT_TRUE(lines().empty());
  // Counts the folder's entries: input.json must be the one file there after the write.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_->path()), fs::directory_iterator()), 1)
      << "no temporary file left";
  // Read back, it loads and writes the same text.
  ASSERT_TRUE(restart());
  // Saving what was just loaded must not move a digit, or the file would drift a little with each
  // start and save.
  ASSERT_TRUE(save_profiles());
  EXPECT_EQ(readText(inputJson()), expected);
}

TEST_F(ProfileFile, NoConfigurationFolderMeansNoFile) {
  // The profiles are set up without a configuration path, so the save has nowhere to go: it
  // returns false and creates nothing.
  detail::initialize_profiles();
  EXPECT_FALSE(save_profiles());
  EXPECT_TRUE(fs::is_empty(dir_->path()));
}

TEST_F(ProfileFile, BindingsAreWrittenInTheirShortForms) {
  startIn(dir_->path());
  const PadControls& c = controls();
  Binding held = keyBinding(44);  // space
  // Scale, threshold and dead zone are all set away from their defaults, because a member that has
  // its default value is left out of the file.
  held.scale = -1;
  held.threshold = 0.75f;
  held.deadZone = 0.125f;
  // The two held inputs differ on purpose: 0.5 is the default threshold and is not written, 0.25
  // is.
  held.held.push_back({keyBinding(225).input, 0.5f});
  held.held.push_back({mouseBinding(6).input, 0.25f});
  ASSERT_TRUE(set_binding({ProfileTarget::Keyboard, 0}, c.a, {held}));
  // Left has a name and is written as one; mouse button 6 and key 100 have none and are written as
  // numbers.
  ASSERT_TRUE(set_binding({ProfileTarget::Keyboard, 0}, c.b, {mouseBinding(1), mouseBinding(6), keyBinding(100)}));
  // An empty list is a choice to leave the control unbound, which differs from a name that is not
  // in the map at all.
  ASSERT_TRUE(set_binding({ProfileTarget::Keyboard, 0}, c.x, {}));
  ASSERT_TRUE(set_binding({ProfileTarget::Keyboard, 0}, c.y, {keyBinding(39), keyBinding(69), keyBinding(230)}));
  ASSERT_TRUE(save_profiles());
  // A list of one binding is written as a bare object, a longer list as an array and an empty one
  // as null.
  const Json expected = Json::parse(R"({
    "zezedo.pad.a": {"type": "key", "key": "space", "scale": -1.0, "threshold": 0.75, "deadZone": 0.125,
                     "held": [{"type": "key", "key": "lshift"}, {"type": "mouse_button", "button": 6, "threshold": 0.25}]},
    "zezedo.pad.b": [{"type": "mouse_button", "button": "left"}, {"type": "mouse_button", "button": 6},
                     {"type": "key", "key": 100}],
    "zezedo.pad.x": null,
    "zezedo.pad.y": [{"type": "key", "key": "0"}, {"type": "key", "key": "f12"}, {"type": "key", "key": "ralt"}]
  })");
  EXPECT_EQ(keyboardBindings(0, readText(inputJson())), expected);
  ASSERT_TRUE(restart());
  EXPECT_TRUE(profile({ProfileTarget::Keyboard, 0})->bindings.at("zezedo.pad.x").empty())
      << "an explicit empty list stays unbound";
  // Compares the whole binding, so the defaults left out of the file must have been filled in
  // again on loading.
  EXPECT_EQ(profile({ProfileTarget::Keyboard, 0})->bindings.at("zezedo.pad.a").at(0), held);
}

TEST_F(ProfileFile, TokensAndNumbersOfInputs) {
  struct Case {
    const char* binding;   // in keyboard profile 0 under zezedo.pad.a
    const char* expected;  // describe() of the result, or the error
  };
  // Tokens are matched by case, and key 4 must be spelled "a" while the nameless 100 may be a
  // number. Key numbers 0 and 512 are out of range, as are mouse buttons 0 and 33. 1e39 is a valid
  // double but beyond a float's range of about 3.4e38, so it is refused as nonfinite. A threshold
  // may reach 1 but a dead zone may not. A held input's own "held" is not looked at, so the bad
  // type inside it does no harm.
  const Case cases[] = {
      {R"({"type": "key", "key": "a"})", "key 4"},
      {R"({"type": "key", "key": "A"})", "Unable to load input.json: invalid scancode"},
      {R"({"type": "key", "key": 4})", "Unable to load input.json: invalid scancode"},
      {R"({"type": "key", "key": 100})", "key 100"},
      {R"({"type": "key", "key": 100.0})", "key 100"},
      {R"({"type": "key", "key": 0})", "Unable to load input.json: invalid scancode"},
      {R"({"type": "key", "key": 512})", "Unable to load input.json: invalid scancode"},
      {R"({"type": "key", "key": "f13"})", "Unable to load input.json: invalid scancode"},
      {R"({"type": "mouse_button", "button": "left"})", "mouse 1"},
      {R"({"type": "mouse_button", "button": 6})", "mouse 6"},
      {R"({"type": "mouse_button", "button": 32})", "mouse 32"},
      {R"({"type": "mouse_button", "button": 33})", "Unable to load input.json: invalid mouse button"},
      {R"({"type": "mouse_button", "button": 0})", "Unable to load input.json: invalid mouse button"},
      {R"({"type": "mouse_button", "button": -1})", "Unable to load input.json: invalid mouse button"},
      {R"({"type": "mouse_button", "button": "side"})", "Unable to load input.json: invalid mouse button"},
      {R"({"type": "mouse_button", "button": 1.5})", "Unable to load input.json: invalid mouse button"},
      {R"({"type": "wheel"})", "Unable to load input.json: invalid input type"},
      {R"({"type": "key", "key": "a", "scale": 1e39})", "Unable to load input.json: nonfinite binding"},
      {R"({"type": "key", "key": "a", "held": [{"type": "key", "key": "b", "threshold": -1e39}]})",
       "Unable to load input.json: nonfinite binding"},
      {R"({"type": "key", "key": "a", "held": [{"type": "key", "key": "b", "held": [{"type": "wheel"}]}]})", "key 4"},
      {R"({"type": "key", "key": "a", "deadZone": 1})", "Unable to load input.json: input does not belong to profile"},
      {R"({"type": "key", "key": "a", "threshold": 1})", "key 4 t1"},
      {R"({"type": "key", "key": "a", "threshold": 1.5})",
       "Unable to load input.json: input does not belong to profile"},
      {R"({"type": "gamepad_button", "button": "south"})",
       "Unable to load input.json: input does not belong to profile"},
  };
  for (const Case& c : cases) {
    const std::string text =
        std::string(R"({"$version": 1, "keyboard": [{"bindings": {"zezedo.pad.a": )") + c.binding + "}}]}";
    const bool ok = loadText(text);
    // Folds three outcomes into one string to compare: the binding as read, the first warning, or
    // a refusal that logged nothing.
    const std::string got = ok ? describe(profile({ProfileTarget::Keyboard, 0})->bindings.at("zezedo.pad.a").at(0))
                               : (warnings().empty() ? "no message" : warnings().front());
    EXPECT_EQ(got, c.expected) << c.binding;
    EXPECT_EQ(readText(inputJson()), text) << "a load never writes";
  }
}

TEST_F(ProfileFile, ControllerBindingTokens) {
  struct Case {
    const char* binding;
    const char* expected;
  };
  // Buttons and axes are known by name alone here: the numbers 3 and 1 are refused, and so is "a",
  // since the face buttons are named by position. An axis without a direction covers its full
  // range, shown as f. A key in a controller profile is refused just as a gamepad button is in a
  // keyboard profile.
  const Case cases[] = {
      {R"({"type": "gamepad_button", "button": "rpaddle2"})", "pad button 18"},
      {R"({"type": "gamepad_button", "button": "misc6"})", "pad button 25"},
      {R"({"type": "gamepad_button", "button": 3})", "Unable to load input.json: invalid gamepad button"},
      {R"({"type": "gamepad_button", "button": "a"})", "Unable to load input.json: invalid gamepad button"},
      {R"({"type": "gamepad_axis", "axis": "righttrigger"})", "axis 5 f"},
      {R"({"type": "gamepad_axis", "axis": "lefty", "direction": "negative"})", "axis 1 -"},
      {R"({"type": "gamepad_axis", "axis": "lefty", "direction": "down"})",
       "Unable to load input.json: invalid gamepad axis"},
      {R"({"type": "gamepad_axis", "axis": 1})", "Unable to load input.json: invalid gamepad axis"},
      {R"({"type": "key", "key": "a"})", "Unable to load input.json: input does not belong to profile"},
  };
  for (const Case& c : cases) {
    const std::string text =
        std::string(R"({"$version": 1, "controllers": [{"identity": {"guid": "00"}, "bindings": {"zezedo.pad.a": )") +
        c.binding + "}}]}";
    const bool ok = loadText(text);
    std::string got;
    if (ok) {
      // Stops the test before front() is called on an empty list, which would be undefined.
      ASSERT_EQ(detail::store().controllers.size(), 1u);
      got = describe(detail::store().controllers.front().bindings.at("zezedo.pad.a").at(0));
    } else {
      got = warnings().empty() ? "no message" : warnings().front();
    }
    EXPECT_EQ(got, c.expected) << c.binding;
  }
}

// What a whole document can get wrong; every refusal leaves the defaults
// and the file as it was.
TEST_F(ProfileFile, DocumentsThatDoNotLoad) {
  struct Case {
    const char* text;
    const char* message;  // the warning's start; null: no message
  };
  // A version other than 1 and an unknown port state are refused in silence; the other cases log
  // one warning. 1.5 is not cut down to 1. A missing member gives the library's error 403, a
  // syntax error (a comment included) gives 101, and a value of the wrong kind gives a type error.
  const Case cases[] = {
      {R"({"$version": 2})", nullptr},
      {R"({"$version": 1.5, "keyboard": []})", nullptr},
      {R"({"$version": 1, "ports": [{"state": "maybe"}]})", nullptr},
      {R"({"keyboard": []})", "Unable to load input.json: [json.exception.out_of_range.403]"},
      {R"({"$version": "1"})", "Unable to load input.json: \"$version\" is not a number"},
      {R"({"$version": true})", "Unable to load input.json: \"$version\" is not a number"},
      {R"({"$version": 1,)", "Unable to load input.json: [json.exception.parse_error.101]"},
      {"// a note\n{\"$version\": 1}", "Unable to load input.json: [json.exception.parse_error.101]"},
      {R"([1])", "Unable to load input.json: [json.exception.type_error."},
      {R"({"$version": 1, "keyboard": {}})", "Unable to load input.json: [json.exception.type_error."},
      {R"({"$version": 1, "ports": [{}]})", "Unable to load input.json: [json.exception.out_of_range.403]"},
      {R"({"$version": 1, "ports": [{"state": "auto", "port": 1.5}]})",
       "Unable to load input.json: \"port\" is not an integer"},
      {R"({"$version": 1, "ports": [{"state": 0}]})", "Unable to load input.json: [json.exception.type_error."},
      {R"({"$version": 1, "keyboard": [{"settings": {"useDeadzones": 1}}]})",
       "Unable to load input.json: [json.exception.type_error."},
      {R"({"$version": 1, "keyboard": [{"settings": {"wpadExtension": "nunchuk"}}]})",
       "Unable to load input.json: invalid extension"},
      {R"({"$version": 1, "keyboard": [{"settings": {"wpadExtension": 2}}]})",
       "Unable to load input.json: invalid extension"},
      {R"({"$version": 1, "keyboard": [{"settings": {"leftStickDeadZone": 1}}]})",
       "Unable to load input.json: invalid profile settings"},
      {R"({"$version": 1, "controllers": [{"settings": {"rumbleIntensityLow": 1e39}}]})",
       "Unable to load input.json: invalid profile settings"},
      {R"({"$version": 1, "keyboard": [{"bindings": []}]})", "Unable to load input.json: [json.exception.type_error."},
      {R"({"$version": 1, "keyboard": [{"bindings": {"zezedo.pad.a": {"type": "key", "key": "a", "held": {}}}}]})",
       "Unable to load input.json: [json.exception.type_error."},
      {R"({"$version": 1, "keyboard": [{"bindings": {"zezedo.pad.a": {"type": "key"}}}]})",
       "Unable to load input.json: [json.exception.out_of_range.403]"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(loadText(c.text)) << c.text;
    if (c.message) {
      // Exactly one warning, checked with ASSERT because the next line indexes the first.
      ASSERT_EQ(warnings().size(), 1u) << c.text;
      // Only the start is compared, as the rest of a library message is its own wording and
      // position.
      EXPECT_EQ(warnings()[0].substr(0, std::string(c.message).size()), c.message) << c.text;
    } else {
      EXPECT_TRUE(warnings().empty()) << c.text;
    }
    EXPECT_EQ(readText(inputJson()), c.text);
    // Several cases carry keyboard settings or bindings, so equality with a new Profile shows that
    // none of a refused document was taken over, not even its valid parts.
    for (uint32_t port = 0; port < 4; ++port) EXPECT_EQ(*profile({ProfileTarget::Keyboard, port}), Profile{});
    EXPECT_TRUE(detail::store().controllers.empty());
    EXPECT_EQ(port_preference(0).state, PortPreference::Auto);
  }
}

// A value nested far deeper than any file of ours is refused like any
// other, without the decoder following it down.
TEST_F(ProfileFile, DeeplyNestedValuesAreRefused) {
  // Deep enough that a decoder calling itself once per level would risk running out of stack.
  const size_t depth = 100000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  // The nested value stands where a binding object is expected, so its outermost level already has
  // the wrong type and nothing below needs a look.
  EXPECT_FALSE(loadText(R"({"$version": 1, "keyboard": [{"bindings": {"zezedo.pad.a": [)" + deep + "]}}]}"));
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0].rfind("Unable to load input.json: [json.exception.type_error.", 0), 0u) << warnings()[0];
  // The same value again as an entry of "held", which is a second way into the decoder. loadText()
  // clears the log, so the count below is again one.
  EXPECT_FALSE(
      loadText(R"({"$version": 1, "keyboard": [{"bindings": {"zezedo.pad.a": {"type": "key", "key": "a", "held": [)" +
               deep + "]}}}]}"));
  EXPECT_EQ(warnings().size(), 1u);
}

// A bad device object comes after the profiles and ports were taken.
TEST_F(ProfileFile, ABadDeviceObjectKeepsWhatWasRead) {
  // The file is otherwise valid; the string where a number belongs makes the load return false at
  // its last step.
  EXPECT_FALSE(
      loadText(R"({"$version": 1, "ports": [{"state": "none"}], "keyboard": [{"settings": {"useDeadzones": false}}],
                            "device": {"rumbleIntensityLow": "strong"}})"));
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0].rfind("Unable to load input.json: [json.exception.", 0), 0u) << warnings()[0];
  // A false result therefore does not mean that the defaults are in force: the profile and port
  // from the file stay.
  EXPECT_FALSE(profile({ProfileTarget::Keyboard, 0})->settings.useDeadzones);
  EXPECT_EQ(port_preference(0).state, PortPreference::None);
  uint16_t low = 0, high = 0;
  zezedo::gamepad::get_device_rumble_intensity(&low, &high);
  // The low intensity keeps its default of 0x8000, because the bad value was never stored.
  EXPECT_EQ(low, 0x8000);
}

TEST_F(ProfileFile, PortsDeviceAndIdentities) {
  // One document gathers the lenient cases: a version written as 1.0, ids as hex text or as
  // numbers, a controller without an identity, and a sixth port whose bad state is harmless
  // because it lies past the four that are read.
  ASSERT_TRUE(loadText(R"({"$version": 1.0,
    "ports": [{"state": "none"}, {"state": "controller", "guid": "030000005e0400008e02000014010000", "serial": "AB:CD-12"},
              {"state": "controller"}, {"state": "auto"}, {"state": "auto"}, {"state": "bogus"}],
    "controllers": [{"identity": {"guid": "abc", "vid": "057e", "pid": 1406, "name": "N\u00e4me", "port": 2}},
                    {"settings": {"emulateTriggers": false}},
                    {"identity": {"guid": "030000005e0400008e02000014010000", "vid": 0, "pid": "0x02ea"}}],
    "device": {"rumbleIntensityLow": 0.5, "rumbleIntensityHigh": 7}})"));
  EXPECT_TRUE(warnings().empty());
  EXPECT_EQ(port_preference(0).state, PortPreference::None);
  const PortPreference p1 = port_preference(1);
  EXPECT_EQ(p1.state, PortPreference::Controller);
  // Serials are compared in a reduced form: separators go and letters become lower case, so
  // "AB:CD-12" is "abcd12".
  EXPECT_EQ(p1.identity.serial, "abcd12");
  // The GUID holds its ids low byte first: 5e04 in the fifth and sixth bytes is 0x045E, and 8e02
  // in the ninth and tenth is 0x028E.
  EXPECT_EQ(p1.identity.vid, 0x045E) << "ids from the GUID";
  EXPECT_EQ(p1.identity.pid, 0x028E);
  EXPECT_EQ(port_preference(2).identity.guid, "") << "wants a controller that never matches";
  EXPECT_EQ(port_controller(2), 0u);
  EXPECT_EQ(port_preference(3).state, PortPreference::Auto);
  const auto& list = detail::store().controllers;
  ASSERT_EQ(list.size(), 3u);
  const Profile& first = list.front();
  // The vendor is given as the hex text "057e" and the product as the plain number 1406, which is
  // the same value: 5 * 256 + 126.
  EXPECT_EQ(first.identity.vid, 0x057E);
  EXPECT_EQ(first.identity.pid, 0x057E);
  EXPECT_EQ(first.identity.name, "N\xC3\xA4me");
  EXPECT_EQ(first.identity.port, 2u);
  EXPECT_EQ(std::next(list.begin())->identity, ControllerIdentity{}) << "kept without identity";
  EXPECT_FALSE(std::next(list.begin())->settings.emulateTriggers);
  // The product id "0x02ea" is given up along with the zero vendor, so the two ids cannot come
  // from different places.
  EXPECT_EQ(list.back().identity.vid, 0x045E) << "a zero id takes both from the GUID";
  EXPECT_EQ(list.back().identity.pid, 0x028E);
  uint16_t low = 0, high = 0;
  zezedo::gamepad::get_device_rumble_intensity(&low, &high);
  // 0.5 * 65535 = 32767.5, and the fraction is cut off, not rounded.
  EXPECT_EQ(low, 32767);
  EXPECT_EQ(high, 65535) << "clamped to 1";

  ASSERT_TRUE(save_profiles());
  const Json doc = Json::parse(readText(inputJson()));
  // Six entries were read from, but the file is written with one entry for each of the four ports.
  EXPECT_EQ(doc.at("ports").size(), 4u);
  EXPECT_EQ(doc.at("ports")[0], Json::parse(R"({"state": "none"})"));
  EXPECT_EQ(doc.at("ports")[1], Json::parse(R"({"state": "controller", "guid": "030000005e0400008e02000014010000",
                                               "serial": "abcd12", "vid": "045E", "pid": "028E", "name": ""})"));
  EXPECT_EQ(doc.at("ports")[3], Json::parse(R"({"state": "auto"})")) << "no identity for auto";
  // Ids are written as four upper case hex digits whatever form they were read in. "port" appears
  // when the identity has one and is left out for the next controller, which has none.
  EXPECT_EQ(
      doc.at("controllers")[0].at("identity"),
      Json::parse(R"({"guid": "abc", "serial": "", "vid": "057E", "pid": "057E", "name": "N\u00e4me", "port": 2})"));
  EXPECT_EQ(doc.at("controllers")[1].at("identity"),
            Json::parse(R"({"guid": "", "serial": "", "vid": "0000", "pid": "0000", "name": ""})"));
  EXPECT_NE(readText(inputJson()).find("\"N\xC3\xA4me\""), std::string::npos) << "UTF-8 as it stands";
  // 32767 / 65535 in single precision, so the 0.5 that was read is not what is written back.
  EXPECT_EQ(doc.at("device").at("rumbleIntensityLow").get<double>(), 0.49999237060546875);
  EXPECT_NE(readText(inputJson()).find("\"rumbleIntensityLow\": 0.49999237060546875"), std::string::npos);
  EXPECT_EQ(doc.at("device").at("rumbleIntensityHigh").get<double>(), 1.0);
}

TEST_F(ProfileFile, SixteenMebibytesIsTheLimit) {
  const std::string head = R"({"$version": 1, "keyboard": [{"settings": {"useDeadzones": false}}]})";
  // Spaces after the document are legal JSON, so they bring the file to the exact size without
  // changing what it says.
  std::string text = head + std::string(16 * 1024 * 1024 - head.size(), ' ');
  ASSERT_EQ(text.size(), 16777216u);
  EXPECT_TRUE(loadText(text));
  EXPECT_FALSE(profile({ProfileTarget::Keyboard, 0})->settings.useDeadzones);
  // One byte over the limit, and still valid JSON, so its size is the one reason left to refuse
  // it.
  text += ' ';
  EXPECT_FALSE(loadText(text));
  EXPECT_TRUE(warnings().empty()) << "refused without a message";
  // The file says false; the default true shows that it was not taken.
  EXPECT_TRUE(profile({ProfileTarget::Keyboard, 0})->settings.useDeadzones);
}

// Random valid profiles, ports and device settings come back as they went.
TEST_F(ProfileFile, ProfilesRoundTrip) {
  startIn(dir_->path());
  // The fixed seed makes a failing round come back on the next run with the same standard library.
  std::mt19937 rng(20240611);
  auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  // Gives 0 to n - 1. n must not be 0, as n - 1 would then wrap round to the largest value.
  auto pick = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); };
  auto settings = [&] {
    ProfileSettings s;
    s.useDeadzones = pick(2);
    // Dead zones stay below 1, because a file with a dead zone of 1 does not load. Trigger
    // thresholds may be exactly 1, and some are made so.
    s.leftStickDeadZone = real(0, 0.999f);
    s.rightStickDeadZone = pick(4) ? real(0, 0.999f) : 0.0f;
    s.emulateTriggers = pick(2);
    s.leftTriggerThreshold = pick(4) ? real(0, 1) : 1.0f;
    s.rightTriggerThreshold = real(0, 1);
    s.rumbleIntensityLow = real(0, 1);
    s.rumbleIntensityHigh = pick(3) ? real(0, 1) : 0.0f;
    s.forceDeviceRumble = pick(2);
    s.wpadExtension = pick(3);
    return s;
  };
  auto input = [&](bool keyboard) {
    PhysicalInput in;
    // The offset picks the pair of kinds: 0 and 1 are key and mouse button, 2 and 3 gamepad button
    // and axis. A kind from the wrong pair would make the whole file fail to load.
    switch (pick(2) + (keyboard ? 0 : 2)) {
      case 0:
        // Keys run from 1 to 511, which takes in both ends of the range the loader accepts.
        in.data = PhysicalInput::Key{1 + pick(511)};
        break;
      case 1:
        in.data = PhysicalInput::MouseButton{uint8_t(1 + pick(32))};
        break;
      case 2:
        in.data = PhysicalInput::GamepadButton{pick(26)};
        break;
      default:
        in.data = PhysicalInput::GamepadAxis{pick(6), AxisDirection(pick(3))};
    }
    return in;
  };
  auto bindings = [&](bool keyboard) {
    std::map<std::string, std::vector<Binding>> map;
    // The last name is no control of this program; bindings under unknown names have to come
    // through a load and a save as well.
    const char* names[] = {"zezedo.pad.a", "zezedo.pad.left_x", "zezedo.pad.trigger_r", "zezedo.pad.ext.back",
                           "some.future.control"};
    for (const char* name : names) {
      if (pick(3) == 0) continue;
      // The entry is made before its length is drawn, so some names keep an empty list, which must
      // come back as empty and not as missing.
      std::vector<Binding>& list = map[name];
      for (uint32_t n = pick(4); n > 0; --n) {
        Binding b;
        b.input = input(keyboard);
        // About half of the values are defaults, so both the short form and the written-out form
        // are met.
        b.scale = pick(2) ? 1.0f : real(-3, 3);
        b.threshold = pick(2) ? 0.5f : real(0, 1);
        b.deadZone = pick(2) ? 0.0f : real(0, 0.99f);
        for (uint32_t h = pick(3) == 0 ? 1 + pick(2) : 0; h > 0; --h)
          b.held.push_back({input(keyboard), pick(2) ? 0.5f : real(0, 1)});
        list.push_back(b);
      }
    }
    return map;
  };
  // The pieces are whole UTF-8 characters, so the text is valid however they are joined; the JSON
  // library throws on broken UTF-8. Backslash and quote need escaping. length counts pieces, not
  // bytes.
  auto text = [&](uint32_t length) {
    std::string s;
    const char* pieces[] = {"a", "Z", "9", " ", "\xC3\xA9", "\xE2\x80\x94", "-", ":", "\\", "\""};
    for (uint32_t i = 0; i < length; ++i) s += pieces[pick(10)];
    return s;
  };
  for (int round = 0; round < 8; ++round) {
    resetPadState();
    // Without the old file the start below begins from the defaults, so one round's bindings
    // cannot reach the next.
    fs::remove(inputJson());
    startIn(dir_->path());
    for (uint32_t port = 0; port < 4; ++port) {
      const ProfileTarget t{ProfileTarget::Keyboard, port};
      ASSERT_TRUE(set_settings(t, settings()));
      for (auto& [name, list] : bindings(true)) ASSERT_TRUE(set_binding(t, name, list));
    }
    std::vector<Profile> made;
    for (uint32_t n = pick(4); n > 0; --n) {
      Profile p;
      p.identity.guid = text(1 + pick(32));
      // The loader reduces serials, so a raw one would not compare equal afterwards. It may end up
      // empty.
      p.identity.serial = detail::normalize_serial(text(pick(12)));
      // Ids start at 1, because a zero id is replaced from the GUID on loading and would not come
      // back as it went.
      p.identity.vid = uint16_t(1 + pick(65535));
      p.identity.pid = uint16_t(1 + pick(65535));
      p.identity.name = text(pick(20));
      if (pick(2)) p.identity.port = pick(4);
      p.settings = settings();
      p.bindings = bindings(false);
      made.push_back(p);
      detail::add_legacy_controller(p);
    }
    std::array<PortPreference, 4> prefs;
    for (uint32_t port = 0; port < 4; ++port) {
      prefs[port].state = PortPreference::State(pick(3));
      // An identity is written for the controller state alone, so one set beside auto or none
      // would be lost and the comparison would fail.
      if (prefs[port].state == PortPreference::Controller)
        prefs[port].identity = {text(8), "", uint16_t(1 + pick(65535)), uint16_t(1 + pick(65535)), text(5), {}};
      detail::set_legacy_preference(port, prefs[port]);
    }
    // The file stores these as fractions of 65535, and the same 16-bit integers have to come out
    // again.
    const uint16_t low = uint16_t(pick(65536)), high = uint16_t(pick(65536));
    zezedo::gamepad::set_device_rumble_intensity(low, high);
    std::array<Profile, 4> keyboards;
    // Copies, not pointers: the restart below drops the store that profile() points into.
    for (uint32_t port = 0; port < 4; ++port) keyboards[port] = *profile({ProfileTarget::Keyboard, port});

    ASSERT_TRUE(save_profiles());
    const std::string written = readText(inputJson());
    ASSERT_TRUE(restart());
    EXPECT_TRUE(warnings().empty()) << written;
    for (uint32_t port = 0; port < 4; ++port) {
      EXPECT_EQ(*profile({ProfileTarget::Keyboard, port}), keyboards[port]) << round << " " << port;
      EXPECT_EQ(port_preference(port), prefs[port]) << round << " " << port;
    }
    // Checked first, because the loop below steps through the stored list by the length of made.
    // The order of the controllers is compared too.
    ASSERT_EQ(detail::store().controllers.size(), made.size());
    auto it = detail::store().controllers.begin();
    for (const Profile& p : made) EXPECT_EQ(*it++, p) << round;
    uint16_t l = 0, h = 0;
    zezedo::gamepad::get_device_rumble_intensity(&l, &h);
    EXPECT_EQ(l, low);
    EXPECT_EQ(h, high);
    // Equal values could still be written differently, so the second text is compared with the
    // first as well.
    ASSERT_TRUE(save_profiles());
    EXPECT_EQ(readText(inputJson()), written) << "written again the same";
  }
}

// A file that does not load (one bad value, a newer version) is not lost
// to the next save: it is kept beside input.json under a name of its own.
TEST_F(ProfileFile, TheUnreadableFileIsKeptBeforeTheFirstSave) {
  // The two stand for the silent refusal and the one with a warning; the file must be kept after
  // either.
  const std::string newer = R"({"$version": 2, "future": "settings"})";
  const std::string broken =
      R"({"$version": 1, "keyboard": [{"bindings": {"zezedo.pad.a": {"type": "key", "key": "a", "deadZone": 1}}}]})";
  // The first choice of name is already taken, so the kept file has to move on to ".2" and leave
  // this one alone.
  writeText(file("input.json.unreadable"), "from an earlier run");
  for (const std::string& original : {newer, broken}) {
    EXPECT_FALSE(loadText(original));
    EXPECT_EQ(readText(inputJson()), original) << "the load writes nothing";
    const PadControls& c = controls();
    // After the failed load the store holds the defaults, and this change is what the player would
    // save over the old file.
    ASSERT_TRUE(rebind({ProfileTarget::Keyboard, 0}, c.a, keyBinding(44).input, ConflictPolicy::Reassign));
    // Drops the warning of the load, so that the count below covers what the saves log.
    lines().clear();
    ASSERT_TRUE(save_profiles());
    EXPECT_EQ(readText(file("input.json.unreadable")), "from an earlier run");
    const std::string kept = file("input.json.unreadable.2");
    EXPECT_EQ(readText(kept), original);
    EXPECT_TRUE(logged("zezedo::pad: input.json could not be read; the old file is kept as " + kept)) << lines().size();
    // The new file holds the rebinding by itself; nothing of the refused text is carried over.
    EXPECT_EQ(keyboardBindings(0, readText(inputJson())),
              Json::parse(R"({"zezedo.pad.a": {"type": "key", "key": "space"}})"));
    // By now input.json is our own file, so a second save sets nothing aside and logs nothing
    // more.
    ASSERT_TRUE(save_profiles());
    EXPECT_FALSE(fs::exists(file("input.json.unreadable.3"))) << "kept once";
    EXPECT_EQ(lines().size(), 1u);
    // Frees the name so that the second text is kept under ".2" as well.
    fs::remove(kept);
  }
  // A file that loads is simply replaced.
  ASSERT_TRUE(restart());
  // After a load that succeeded there is nothing to rescue, so the save makes no copy.
  ASSERT_TRUE(save_profiles());
  EXPECT_FALSE(fs::exists(file("input.json.unreadable.2")));
}

// In a folder that cannot be written the save fails and the old file
// stays, the unreadable one too (a child of its own drops root's rights).
TEST_F(ProfileFile, AReadOnlyFolderKeepsTheOldFile) {
  const std::string good = R"({"$version": 1, "keyboard": [{"settings": {"useDeadzones": false}}]})";
  const std::string bad = R"({"$version": 3})";
  for (const std::string& original : {good, bad}) {
    writeText(inputJson(), original);
    // Readable by everyone, since the child may run as another user and must still be able to load
    // the file.
    ASSERT_EQ(chmod(inputJson().c_str(), 0644), 0);
    // Without write permission on the folder, no file in it can be created, renamed or removed,
    // although the old one can be read.
    ASSERT_EQ(chmod(dir_->path().c_str(), 0555), 0);
    // Each step exits with a code of its own, so exitCode names the one that failed. The change of
    // user stays in the child, and the parent keeps the rights it needs to clean up.
    const qvtest::ChildResult r = qvtest::runChild([&] {
      // Root passes over permission bits, so the test would prove nothing as root. The group goes
      // first, because after setuid() the right to change it is gone.
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
      // Makes sure that the folder really refuses writing before a failed save is counted as a
      // result.
      if (access(dir_->path().c_str(), W_OK) == 0) _exit(11);
      resetPadState();
      configPath_ = dir_->path();
      zezedo::g_config.configPath = configPath_.c_str();
      const bool loaded = load_profiles(dir_->path());
      if (loaded != (original == good)) _exit(12);
      // Changes something in memory, so a save that wrongly went through would show in the file.
      if (!set_binding({ProfileTarget::Keyboard, 0}, controls().a, {keyBinding(4)})) _exit(13);
      if (save_profiles()) _exit(14);
      // _exit() skips destructors and exit handlers, so the child does not tidy up things that
      // belong to the parent.
      _exit(0);
    });
    // Writing is allowed again before the checks, as the next text and the removal of the folder
    // both need it.
    ASSERT_EQ(chmod(dir_->path().c_str(), 0755), 0);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readText(inputJson()), original);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_->path()), fs::directory_iterator()), 1)
        << "nothing kept aside, no temporary file";
  }
}

}  // namespace
