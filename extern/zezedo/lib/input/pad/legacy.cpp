// The one-time migration of the older binary controller files: the port
// file, the keyboard file and one file per remembered controller. A
// problem with one file (or record) ends only that one, silently.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/sdl/input/joystick.h"
#include "zezedo/lib/input/gamepad.hpp"
#include "zezedo/lib/input/pad/controls.hpp"
#include "zezedo/lib/input/pad/profiles_internal.hpp"

namespace zezedo::pad::detail {

namespace fs = std::filesystem;
using binding::PhysicalInput;

namespace {

// Bounds the allocation when a damaged file yields a huge length.
constexpr uint32_t kMaxString = 256;
constexpr std::streamoff kRecordsOffset = 32;
// The size of what read_record() reads: 2 flags and 4 words of 2 bytes make 10, 12 buttons of 8
// bytes make 96, 10 axes of 16 bytes make 160. Adapter record 2 therefore starts at 32 + 532 =
// 564.
constexpr std::streamoff kControllerRecordSize = 266;

template <class T>
bool read(std::istream& in, T& value) {
  // Building the value from single bytes makes it independent of the host's byte order: bytes 10
  // 20 (hex) give 0x2010. After a short read the target keeps its old value.
  unsigned char bytes[sizeof(T)];
  if (!in.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return false;
  std::make_unsigned_t<T> v = 0;
  for (size_t i = sizeof(T); i-- > 0;) v = std::make_unsigned_t<T>(v << 8 | bytes[i]);  // little-endian
  value = T(v);
  return true;
}

// A 32-bit length comes before the characters. Length 0 is valid and gives an empty string; 257
// fails before anything is allocated.
bool read_string(std::istream& in, std::string& out) {
  uint32_t length = 0;
  if (!read(in, length) || length > kMaxString) return false;
  out.assign(length, '\0');
  return length == 0 || bool(in.read(out.data(), length));
}

// The array of 5 is four letters and the terminator; the file holds just the four letters.
bool magic(std::istream& in, const char (&expected)[5]) {
  char m[4];
  return in.read(m, 4) && std::memcmp(m, expected, 4) == 0;
}

ControllerIdentity identity_of_guid(const std::string& guid, const std::string& serial) {
  ControllerIdentity id;
  id.guid = guid;
  id.serial = normalize_serial(serial);
  // The port file stores no vendor or product id, so both are taken from the GUID.
  // is_gamecube_adapter() needs them right after this.
  sdl3::GetJoystickGUIDInfo(sdl3::StringToGUID(guid.c_str()), &id.vid, &id.pid, nullptr, nullptr);
  return id;
}

void migrate_ports(const fs::path& file, std::vector<fs::path>& used, LegacyMigration& found) {
  std::ifstream in(file, std::ios::binary);
  uint32_t version = 0;
  if (!in || !magic(in, "CPRT") || !read(in, version) || (version != 2 && version != 3)) return;
  // The ports are collected here and stored after the last read, so a file that ends early changes
  // no preference.
  std::array<PortPreference, 4> prefs;
  for (uint32_t port = 0; port < 4; ++port) {
    uint8_t kind = 0;
    std::string guid, serial;
    if (!read(in, kind) || kind > 2 || !read_string(in, guid) || !read_string(in, serial)) return;
    ControllerIdentity id = identity_of_guid(guid, serial);
    if (is_gamecube_adapter(id)) id.port = port;
    // Kinds 0 and 1 have the same result: port 0 becomes Auto, the others None.
    if (kind == 2)
      prefs[port] = {PortPreference::Controller, std::move(id)};
    else
      prefs[port] = {port == 0 ? PortPreference::Auto : PortPreference::None, {}};
  }
  // Version 2 has no rumble values and keeps 0x8000 for both.
  uint16_t low = 0x8000, high = 0x8000;
  if (version == 3 && (!read(in, low) || !read(in, high))) return;
  for (uint32_t port = 0; port < 4; ++port) {
    set_legacy_preference(port, prefs[port]);
    if (prefs[port].state == PortPreference::Controller) found.portControllers[port] = prefs[port].identity;
  }
  gamepad::set_device_rumble_intensity(low, high);
  // A file is listed as used at the end, so one given up halfway is not on the list.
  used.push_back(file);
}

// 1..511 a scancode, -2..-6 mouse buttons 1..5; anything else binds nothing.
std::optional<PhysicalInput> key_input(int32_t key) {
  if (key >= 1 && key <= 511) return PhysicalInput{0, PhysicalInput::Key{uint32_t(key)}};
  if (key <= -2 && key >= -6) return PhysicalInput{0, PhysicalInput::MouseButton{uint8_t(-key - 1)}};
  return std::nullopt;
}

void migrate_keyboard(const fs::path& file, std::vector<fs::path>& used, LegacyMigration& found) {
  std::ifstream in(file, std::ios::binary);
  uint32_t version = 0;
  if (!in || !magic(in, "KBND") || !read(in, version) || version != 3) return;
  in.seekg(kRecordsOffset);
  // Bindings wait here until all four ports have been read.
  std::array<BindingMap, 4> scratch;
  for (uint32_t port = 0; port < 4; ++port) {
    uint8_t enabled = 0;
    struct Entry {
      int32_t key = 0;
      uint16_t value = 0;
    };
    // An entry takes 8 bytes in the file: a 4-byte key, a 2-byte value and 2 bytes of padding.
    // With the enabled byte, a port takes 1 + 22 * 8 = 177 bytes.
    std::array<Entry, 12> buttons;
    std::array<Entry, 10> axes;
    uint16_t pad = 0;
    if (!read(in, enabled)) return;
    for (Entry& e : buttons)
      if (!read(in, e.key) || !read(in, e.value) || !read(in, pad)) return;
    for (Entry& e : axes)
      if (!read(in, e.key) || !read(in, e.value) || !read(in, pad)) return;
    found.keyboardPorts[port] = enabled != 0;
    // Port 0 counts even when its flag is off; the others need it. The buttons must also follow
    // the standard table's order and the axes must be numbered 0 to 9. Otherwise this port's
    // bindings are left out and reading goes on with the next port.
    bool expected = port == 0 || enabled;
    for (size_t i = 0; i < buttons.size(); ++i)
      expected = expected && buttons[i].value == g_defaultButtonsStandard[i].padButton;
    for (size_t i = 0; i < axes.size(); ++i) expected = expected && axes[i].value == i;
    if (!expected) continue;
    // A key that binds nothing still creates the control's entry, with an empty list, so the
    // control is passed on as unbound.
    for (const Entry& e : buttons) add(scratch[port], control_for_button(e.value), key_input(e.key), 1);
    for (const Entry& e : axes) {
      const AxisControl target = axis_control(e.value);
      add(scratch[port], target.control, key_input(e.key), target.scale);
    }
  }
  for (uint32_t port = 0; port < 4; ++port)
    for (auto& [name, list] : scratch[port]) set_binding({ProfileTarget::Keyboard, port}, name, std::move(list));
  used.push_back(file);
}

struct FileName {
  std::string name;
  uint16_t vid = 0, pid = 0;
};

// NAME_VID_PID with both ids in hexadecimal; nothing for other stems.
std::optional<FileName> split_stem(const std::string& stem) {
  // Splitting from the right lets the name itself contain underscores: "My_Pad_12ab_34cd" gives
  // "My_Pad", 0x12ab and 0x34cd.
  const size_t last = stem.rfind('_');
  // With the underscore at 0, last - 1 would wrap around and the second search would cover the
  // whole stem again.
  if (last == std::string::npos || last == 0) return std::nullopt;
  const size_t second = stem.rfind('_', last - 1);
  if (second == std::string::npos) return std::nullopt;
  auto hex = [](const std::string& text) -> std::optional<uint16_t> {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (end == text.c_str()) return std::nullopt;
    return uint16_t(v);
  };
  const auto vid = hex(stem.substr(second + 1, last - second - 1)), pid = hex(stem.substr(last + 1));
  if (!vid || !pid) return std::nullopt;
  return FileName{stem.substr(0, second), *vid, *pid};
}

struct Record {
  uint8_t emulateTriggers = 0, useDeadzones = 0;
  uint16_t leftDeadZone = 0, rightDeadZone = 0, leftTrigger = 0, rightTrigger = 0;
  ButtonTable buttons;
  AxisTable axes;
};

// Reads field by field in file order, because the padding after each button belongs to the file
// and not to PADButtonMapping. On success the stream stands right behind the record, where a
// single controller's rumble values follow.
bool read_record(std::istream& in, Record& r) {
  if (!read(in, r.emulateTriggers) || !read(in, r.useDeadzones) || !read(in, r.leftDeadZone) ||
      !read(in, r.rightDeadZone) || !read(in, r.leftTrigger) || !read(in, r.rightTrigger))
    return false;
  uint16_t pad = 0;
  for (PADButtonMapping& b : r.buttons)
    if (!read(in, b.nativeButton) || !read(in, b.padButton) || !read(in, pad)) return false;
  for (PADAxisMapping& a : r.axes)
    if (!read(in, a.nativeAxis.axis) || !read(in, a.nativeAxis.sign) || !read(in, a.nativeButton) ||
        !read(in, a.padAxis))
      return false;
  return true;
}

void migrate_controller(const fs::path& file, std::vector<fs::path>& used) {
  const std::optional<FileName> named = split_stem(file.stem().string());
  if (!named) return;
  std::ifstream in(file, std::ios::binary);
  uint32_t version = 0;
  uint8_t adapter = 0;
  if (!in || !magic(in, "CTRL") || !read(in, version) || !read(in, adapter) || (version != 3 && version != 4)) return;
  bool added = false;
  // An adapter file has one record for each of its four ports, and each becomes a profile of its
  // own.
  const uint32_t records = adapter ? 4 : 1;
  for (uint32_t r = 0; r < records; ++r) {
    // A failed read of the record before leaves the stream in a failed state, in which seeking and
    // reading would fail for the following ones too.
    in.clear();
    in.seekg(kRecordsOffset + kControllerRecordSize * r);
    Record rec;
    if (!read_record(in, rec) || rec.emulateTriggers > 1 || rec.useDeadzones > 1) continue;
    // An adapter port without a single PAD bit holds no configuration and gets no profile. A
    // single controller's record is kept and falls back to the standard buttons below.
    const bool empty =
        std::all_of(rec.buttons.begin(), rec.buttons.end(), [](const PADButtonMapping& b) { return b.padButton == 0; });
    if (adapter && empty) continue;
    Profile p = new_profile(nullptr);
    p.identity.vid = named->vid;
    p.identity.pid = named->pid;
    p.identity.name = named->name;
    if (adapter) p.identity.port = r;
    ProfileSettings& s = p.settings;
    s.useDeadzones = rec.useDeadzones;
    s.emulateTriggers = rec.emulateTriggers;
    // 32767 stands for full travel, so 8000 becomes about 0.24. The field can hold up to 65535,
    // which would give 2.0 without the cap.
    s.leftStickDeadZone = std::min(rec.leftDeadZone / 32767.0f, 0.99f);
    s.rightStickDeadZone = std::min(rec.rightDeadZone / 32767.0f, 0.99f);
    // The addition is done in int, so 65535 does not wrap to 0; 32767 gives slightly more than 1
    // and is capped.
    s.leftTriggerThreshold = std::min((rec.leftTrigger + 1) / 32767.0f, 1.0f);
    s.rightTriggerThreshold = std::min((rec.rightTrigger + 1) / 32767.0f, 1.0f);
    if (adapter) {
      // Adapter records are packed without rumble values between them, so a fixed strength of
      // about one half is used.
      s.rumbleIntensityLow = s.rumbleIntensityHigh = 0x7FFF / 65535.0f;
    } else {
      uint16_t low = 0, high = 0;
      uint8_t force = 0;
      // These follow the record at offset 32 + 266 = 298. Version 3 has no force byte, so the flag
      // stays off; a file that ends here adds no profile.
      if (!read(in, low) || !read(in, high) || (version == 4 && !read(in, force))) continue;
      s.rumbleIntensityLow = low / 65535.0f;
      s.rumbleIntensityHigh = high / 65535.0f;
      s.forceDeviceRumble = force != 0;
    }
    // One axis out of place replaces the whole axis table with the default, and one button without
    // a PAD bit does the same to the button table. The order of the buttons does not matter, as
    // convert() goes by the bit.
    bool axesInOrder = true;
    for (uint32_t i = 0; i < rec.axes.size(); ++i) axesInOrder = axesInOrder && rec.axes[i].padAxis == i;
    const bool buttonsComplete = std::none_of(rec.buttons.begin(), rec.buttons.end(),
                                              [](const PADButtonMapping& b) { return b.padButton == 0; });
    // keepUnmapped is on, so a button the user had left unbound is kept as an empty list instead
    // of disappearing.
    convert(p.bindings, s.emulateTriggers, buttonsComplete ? rec.buttons : g_defaultButtonsStandard,
            axesInOrder ? rec.axes : g_defaultAxes, true);
    add_legacy_controller(std::move(p));
    added = true;
  }
  // One migrated record is enough for the file to count as used.
  if (added) used.push_back(file);
}

}  // namespace

void migrate_legacy(const fs::path& folder, std::vector<fs::path>& used, LegacyMigration& found) {
  migrate_ports(folder / "controller_ports.dat", used, found);
  migrate_keyboard(folder / "keyboard_bindings.dat", used, found);
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable folder from throwing; the scan then just
  // ends.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, so that a failed type query skips one entry and does not stop the scan.
    std::error_code typeError;
    if (!it->is_regular_file(typeError) || it->path().extension() != ".controller") continue;
    migrate_controller(it->path(), used);
  }
}

}  // namespace zezedo::pad::detail
