/*
 * Encoding works outwards from a single input to a binding and then a profile, leaving out binding
 * fields that have their default value. Decoding starts from a fresh profile or binding and
 * overwrites only what the JSON holds, so both sides must agree on those defaults. They share the
 * name tables below, where a name's position is the number kept in memory. The first bad value
 * throws out of the whole decode, so a caller never receives a half-filled record.
 */
#include "zezedo/lib/input/pad/profile_codec.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/sdl/input/joystick.h"
#include "zezedo/lib/input/pad/profiles_internal.hpp"

namespace zezedo::pad::detail {

using binding::AxisDirection;
using binding::Binding;
using binding::HeldInput;
using binding::PhysicalInput;

// Saving indexes this by PortPreference::State and loading casts the index back, so the order must
// follow that enum.
const std::array<const char*, 3> kPortStates = {"auto", "none", "controller"};

namespace {

constexpr std::array<const char*, 3> kExtensions = {"core", "freestyle", "classic"};
// The first slot is a filler that makes the index equal the button number, 1 to 5.
constexpr std::array<const char*, 6> kMouseButtons = {"", "left", "middle", "right", "x1", "x2"};
// Files hold the name and memory the position, so a name put in the middle would shift the buttons
// after it.
constexpr std::array<const char*, 26> kGamepadButtons = {
    "south",     "east",      "west",     "north", "back",  "guide", "start", "lstick",   "rstick",
    "lshoulder", "rshoulder", "up",       "down",  "left",  "right", "misc1", "rpaddle1", "lpaddle1",
    "rpaddle2",  "lpaddle2",  "touchpad", "misc2", "misc3", "misc4", "misc5", "misc6"};
constexpr std::array<const char*, 6> kAxes = {"leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger"};
constexpr std::array<const char*, 3> kDirections = {"full", "positive", "negative"};

Json number(float v) { return double(v); }

// A JSON number in single precision; beyond its range it is infinite.
float to_single(const Json& value) {
  const double d = value.get<double>();
  // Tested before narrowing, because a double outside float's range has no defined conversion:
  // 1e39 becomes infinity. NaN fails the comparison and passes through.
  if (std::fabs(d) > double(std::numeric_limits<float>::max())) return d < 0 ? -HUGE_VALF : HUGE_VALF;
  return float(d);
}

// A single-precision field of a binding; not finite there: the error.
float single(const Json& value, const char* error) {
  const float v = to_single(value);
  if (!std::isfinite(v)) throw DecodeError(error);
  return v;
}

// A USB id: a hexadecimal string or a number, cut to 16 bits.
uint16_t usb_id(const Json& value) {
  // Reads up to the first character that is not a hex digit: "00FF" gives 255, and "12345" keeps
  // its low 16 bits, 0x2345.
  if (value.is_string()) return uint16_t(std::strtoul(value.get_ref<const std::string&>().c_str(), nullptr, 16));
  if (value.is_number_unsigned()) return uint16_t(value.get<uint64_t>());
  if (value.is_number_integer()) return uint16_t(uint64_t(value.get<int64_t>()));
  const double d = value.get<double>();  // anything else is the wrong type
  // The bound keeps the value inside int64_t, whose limit is about 9.22e18; beyond it the cast
  // would be undefined.
  return std::isfinite(d) && std::fabs(d) < 9.2e18 ? uint16_t(uint64_t(int64_t(d))) : 0;
}

Json encode_input(const PhysicalInput& input) {
  Json j = Json::object();
  if (const auto* k = std::get_if<PhysicalInput::Key>(&input.data)) {
    j["type"] = "key";
    j["key"] = key_token(k->scancode);
  } else if (const auto* m = std::get_if<PhysicalInput::MouseButton>(&input.data)) {
    j["type"] = "mouse_button";
    // Buttons without a name, such as 8, are written as numbers, and decode() takes them back up
    // to 32.
    if (m->button >= 1 && m->button <= 5)
      j["button"] = kMouseButtons[m->button];
    else
      j["button"] = m->button;
  } else if (const auto* b = std::get_if<PhysicalInput::GamepadButton>(&input.data)) {
    j["type"] = "gamepad_button";
    j["button"] = b->button < kGamepadButtons.size() ? Json(kGamepadButtons[b->button]) : Json(b->button);
  } else {
    const auto& a = std::get<PhysicalInput::GamepadAxis>(input.data);
    j["type"] = "gamepad_axis";
    j["axis"] = a.axis < kAxes.size() ? Json(kAxes[a.axis]) : Json(a.axis);
    const uint32_t d = uint32_t(a.direction);
    j["direction"] = d < kDirections.size() ? Json(kDirections[d]) : Json(d);
  }
  return j;
}

}  // namespace

// decode() finds a scancode by running this over 1..511 and comparing, so no two scancodes may
// give the same token. Scancode 4 gives "a" and 29 "z"; 39 stands apart because "0" follows "9" in
// this order; 58 gives "f1". A scancode with no name comes back as a plain number.
Json key_token(uint32_t s) {
  if (s >= 4 && s <= 29) return std::string(1, char('a' + (s - 4)));
  if (s >= 30 && s <= 38) return std::string(1, char('1' + (s - 30)));
  if (s == 39) return "0";
  if (s >= 58 && s <= 69) return fmt::format("f{}", s - 57);
  switch (s) {
    case 40:
      return "return";
    case 41:
      return "escape";
    case 42:
      return "backspace";
    case 43:
      return "tab";
    case 44:
      return "space";
    case 79:
      return "right";
    case 80:
      return "left";
    case 81:
      return "down";
    case 82:
      return "up";
    case 224:
      return "lctrl";
    case 225:
      return "lshift";
    case 226:
      return "lalt";
    case 228:
      return "rctrl";
    case 229:
      return "rshift";
    case 230:
      return "ralt";
    default:
      return s;
  }
}

int token_index(const Json& value, std::span<const char* const> table) {
  if (!value.is_string()) return -1;
  const std::string& s = value.get_ref<const std::string&>();
  // Matching is exact, including case, and blank slots are skipped so that a filler never matches.
  for (size_t i = 0; i < table.size(); ++i)
    if (*table[i] && s == table[i]) return int(i);
  return -1;
}

Json encode_identity(const ControllerIdentity& id) {
  Json j = Json::object();
  j["guid"] = id.guid;
  j["serial"] = id.serial;
  // Four upper-case hex digits, the string form usb_id() reads: 255 is written as "00FF".
  j["vid"] = fmt::format("{:04X}", id.vid);
  j["pid"] = fmt::format("{:04X}", id.pid);
  j["name"] = id.name;
  if (id.port) j["port"] = *id.port;
  return j;
}

Json encode_settings(const ProfileSettings& s) {
  Json j = Json::object();
  j["useDeadzones"] = s.useDeadzones;
  j["leftStickDeadZone"] = number(s.leftStickDeadZone);
  j["rightStickDeadZone"] = number(s.rightStickDeadZone);
  j["emulateTriggers"] = s.emulateTriggers;
  j["leftTriggerThreshold"] = number(s.leftTriggerThreshold);
  j["rightTriggerThreshold"] = number(s.rightTriggerThreshold);
  j["rumbleIntensityLow"] = number(s.rumbleIntensityLow);
  j["rumbleIntensityHigh"] = number(s.rumbleIntensityHigh);
  j["forceDeviceRumble"] = s.forceDeviceRumble;
  // A value above 2 is written as "freestyle", which keeps the index inside the table.
  j["wpadExtension"] = kExtensions[s.wpadExtension <= 2 ? s.wpadExtension : 1];
  return j;
}

Json encode_profile(const Profile& p, bool withIdentity) {
  Json j = Json::object();
  if (withIdentity) j["identity"] = encode_identity(p.identity);
  j["settings"] = encode_settings(p.settings);
  Json bindings = Json::object();
  for (const auto& [name, list] : p.bindings) {
    // An empty list is written as null, not left out: the name in the file tells decode_profile to
    // clear whatever a new profile has there.
    if (list.empty()) {
      bindings[name] = nullptr;
    } else if (list.size() == 1) {
      bindings[name] = encode_binding(list.front());
    } else {
      Json array = Json::array();
      for (const Binding& b : list) array.push_back(encode_binding(b));
      bindings[name] = std::move(array);
    }
  }
  j["bindings"] = std::move(bindings);
  return j;
}

Json encode_binding(const Binding& b) {
  Json j = encode_input(b.input);
  // These three defaults must equal Binding's own, since decode() leaves a missing field as the
  // new Binding has it.
  if (b.scale != 1.0f) j["scale"] = number(b.scale);
  if (b.threshold != 0.5f) j["threshold"] = number(b.threshold);
  if (b.deadZone != 0.0f) j["deadZone"] = number(b.deadZone);
  if (!b.held.empty()) {
    Json held = Json::array();
    for (const HeldInput& h : b.held) {
      Json e = encode_input(h.input);
      if (h.threshold != 0.5f) e["threshold"] = number(h.threshold);
      held.push_back(std::move(e));
    }
    j["held"] = std::move(held);
  }
  return j;
}

ControllerIdentity decode_identity(const Json& j) {
  ControllerIdentity id;
  id.guid = j.value("guid", std::string());
  id.serial = normalize_serial(j.value("serial", std::string()));
  if (j.contains("vid")) id.vid = usb_id(j.at("vid"));
  if (j.contains("pid")) id.pid = usb_id(j.at("pid"));
  id.name = j.value("name", std::string());
  if (j.contains("port")) {
    const Json& port = j.at("port");
    if (!port.is_number_integer()) throw DecodeError("\"port\" is not an integer");
    id.port = port.is_number_unsigned() ? uint32_t(port.get<uint64_t>()) : uint32_t(port.get<int64_t>());
  }
  // If either id is zero while a GUID is there, both are taken from the GUID, so the pair comes
  // from one place.
  if (!id.guid.empty() && (id.vid == 0 || id.pid == 0)) {
    uint16_t vid = 0, pid = 0;
    sdl3::GetJoystickGUIDInfo(sdl3::StringToGUID(id.guid.c_str()), &vid, &pid, nullptr, nullptr);
    id.vid = vid;
    id.pid = pid;
  }
  return id;
}

Profile decode_profile(const Json& j, ProfileTarget target) {
  Profile p = new_profile(nullptr);
  if (j.contains("identity")) {
    p.identity = decode_identity(j.at("identity"));
    // The default for trigger emulation depends on the controller, so the identity is read first;
    // an "emulateTriggers" in the settings below still overrides it.
    p.settings.emulateTriggers = emulates_triggers(p.identity);
  }
  if (j.contains("settings")) {
    const Json& s = j.at("settings");
    ProfileSettings& out = p.settings;
    auto flag = [&](const char* key, bool& field) {
      if (s.contains(key)) field = s.at(key).get<bool>();
    };
    // Out-of-range numbers come through as infinity and are left for valid_settings to judge,
    // unlike binding fields, which throw at once.
    auto real = [&](const char* key, float& field) {
      if (s.contains(key)) field = to_single(s.at(key));
    };
    flag("useDeadzones", out.useDeadzones);
    real("leftStickDeadZone", out.leftStickDeadZone);
    real("rightStickDeadZone", out.rightStickDeadZone);
    flag("emulateTriggers", out.emulateTriggers);
    real("leftTriggerThreshold", out.leftTriggerThreshold);
    real("rightTriggerThreshold", out.rightTriggerThreshold);
    real("rumbleIntensityLow", out.rumbleIntensityLow);
    real("rumbleIntensityHigh", out.rumbleIntensityHigh);
    flag("forceDeviceRumble", out.forceDeviceRumble);
    if (s.contains("wpadExtension")) {
      const int e = token_index(s.at("wpadExtension"), kExtensions);
      if (e < 0) throw DecodeError("invalid extension");
      out.wpadExtension = uint32_t(e);
    }
  }
  if (!valid_settings(p.settings)) throw DecodeError("invalid profile settings");
  if (j.contains("bindings")) {
    for (const auto& [name, value] : j.at("bindings").get_ref<const Json::object_t&>()) {
      std::vector<Binding>& list = p.bindings[name];
      // The file replaces what new_profile put under this name; names the file does not mention
      // keep it. A null value therefore leaves the list empty, meaning no binding.
      list.clear();
      auto take = [&](const Json& e) {
        Binding b = decode_binding(e);
        if (!valid_binding(target, b)) throw DecodeError("input does not belong to profile");
        list.push_back(std::move(b));
      };
      if (value.is_array())
        for (const Json& e : value) take(e);
      else if (!value.is_null())
        take(value);
    }
  }
  return p;
}

namespace {

// A held entry keeps only its input and threshold, so its own "held" is
// not read (which also bounds the nesting a file can ask for).
Binding decode(const Json& j, bool withHeld) {
  Binding b;
  const std::string type = j.at("type").get<std::string>();
  if (type == "key") {
    const Json& key = j.at("key");
    uint32_t scancode = 0;
    // Inverts key_token by trial, so names and numbers go through one comparison: "a" stops at 4,
    // and 104 matches as a number. The number 4 finds nothing, since that scancode is only known
    // as "a".
    for (uint32_t s = 1; s <= 511 && !scancode; ++s)
      if (key_token(s) == key) scancode = s;
    if (!scancode) throw DecodeError("invalid scancode");
    b.input.data = PhysicalInput::Key{scancode};
  } else if (type == "mouse_button") {
    const Json& button = j.at("button");
    int64_t n = -1;
    if (button.is_number_integer())
      n = button.is_number_unsigned() && button.get<uint64_t>() > 32 ? -1 : button.get<int64_t>();
    else
      n = token_index(button, kMouseButtons);
    // Numbers from 6 to 32 pass though they have no name; the upper bound also keeps the cast to
    // uint8_t exact.
    if (n < 1 || n > 32) throw DecodeError("invalid mouse button");
    b.input.data = PhysicalInput::MouseButton{uint8_t(n)};
  } else if (type == "gamepad_button") {
    const int n = token_index(j.at("button"), kGamepadButtons);
    if (n < 0) throw DecodeError("invalid gamepad button");
    b.input.data = PhysicalInput::GamepadButton{uint32_t(n)};
  } else if (type == "gamepad_axis") {
    const int axis = token_index(j.at("axis"), kAxes);
    // A missing direction means index 0, "full", but an unknown one gives -1 and is refused.
    const int direction = j.contains("direction") ? token_index(j.at("direction"), kDirections) : 0;
    if (axis < 0 || direction < 0) throw DecodeError("invalid gamepad axis");
    b.input.data = PhysicalInput::GamepadAxis{uint32_t(axis), AxisDirection(direction)};
  } else {
    throw DecodeError("invalid input type");
  }
  if (j.contains("scale")) b.scale = single(j.at("scale"), "nonfinite binding");
  if (j.contains("threshold")) b.threshold = single(j.at("threshold"), "nonfinite binding");
  if (j.contains("deadZone")) b.deadZone = single(j.at("deadZone"), "nonfinite binding");
  if (withHeld && j.contains("held"))
    for (const Json& h : j.at("held").get_ref<const Json::array_t&>()) {
      // Fields such as scale are still parsed here, so a bad one throws even though only the input
      // and threshold are kept.
      const Binding held = decode(h, false);
      b.held.push_back({held.input, held.threshold});
    }
  return b;
}

}  // namespace

Binding decode_binding(const Json& j) { return decode(j, true); }

}  // namespace zezedo::pad::detail
