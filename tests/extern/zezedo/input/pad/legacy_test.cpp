// The older binary controller files, written here byte by byte, migrated
// into input.json at a first start; the old files go only once the new
// one is saved and reads back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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
namespace fs = std::filesystem;

// Little-endian bytes of the older files.
struct Bytes {
  // The builders append here and return the object, so a whole file can be written as one chain.
  // Callers also take the finished string directly, to cut it short.
  std::string b;
  Bytes& raw(const std::string& s) {
    b += s;
    return *this;
  }
  Bytes& u8(uint8_t v) {
    b += char(v);
    return *this;
  }
  // The low byte goes first: u16(0x1234) appends 34 12. u32 is built from two of these, so it
  // keeps the same order.
  Bytes& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
  Bytes& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
  // A 32-bit length comes first and no terminator follows, so an empty string is four zero bytes.
  Bytes& str(const std::string& s) { return u32(uint32_t(s.size())).raw(s); }
  Bytes& zeros(size_t n) { return raw(std::string(n, '\0')); }
};

// An SDL GUID holds vendor and product as little-endian byte pairs: characters 8 to 11 are "5e04",
// read as 045E, and characters 16 to 19 are "8e02", read as 028E.
const std::string kXboxGuid = "030000005e0400008e02000014010000";     // 045E:028E
const std::string kAdapterGuid = "030000007e0500003703000000000000";  // 057E:0337

// A file of version 2 is complete as returned. For version 3 the caller must append two u16
// values, the low and the high rumble intensity.
Bytes portsFile(uint32_t version) {
  Bytes f;
  f.raw("CPRT").u32(version);
  f.u8(0).str("").str("");                 // port 0: auto
  f.u8(2).str(kXboxGuid).str("AB:CD-12");  // port 1: that controller
  // This record carries a GUID although its state is none, which lets a test see that the identity
  // is dropped with it.
  f.u8(1).str(kXboxGuid).str("");          // port 2: none
  f.u8(2).str(kAdapterGuid).str("");       // port 3: the adapter's port
  return f;
}

// One port's keys as the tests expect them to convert: 4 is a scancode, -2 and -4 become mouse
// buttons 1 and 3, while 0 and 600 bind nothing. The bits and axisIds name the control of each
// entry, and their order matters to the reader.
struct KeyRecord {
  uint8_t enabled = 1;
  int32_t buttons[12] = {4, -2, -4, 0, 600, 29, 15, 21, 82, 81, 80, 79};
  uint16_t bits[12] = {0x0100, 0x0200, 0x0400, 0x0800, 0x1000, 0x0010, 0x0040, 0x0020, 0x0008, 0x0004, 0x0001, 0x0002};
  int32_t axes[10] = {7, 4, 26, 22, 15, 13, 12, 14, 20, 8};
  uint16_t axisIds[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
};

// The header takes 32 bytes and each port 177: the enabled byte, 12 button entries and 10 axis
// entries of 8 bytes each. The array reference makes the compiler refuse anything but four ports.
Bytes keyboardFile(const KeyRecord (&ports)[4]) {
  Bytes f;
  f.raw("KBND").u32(3).zeros(24);
  for (const KeyRecord& r : ports) {
    f.u8(r.enabled);
    // Negative mouse codes go through uint32_t as two's complement, so -2 is written as FE FF FF
    // FF. The last u16 pads the entry to 8 bytes.
    for (int i = 0; i < 12; ++i) f.u32(uint32_t(r.buttons[i])).u16(r.bits[i]).u16(0);
    for (int i = 0; i < 10; ++i) f.u32(uint32_t(r.axes[i])).u16(r.axisIds[i]).u16(0);
  }
  return f;
}

// Defaults for a record that converts whole. Entries 6 and 7 of buttons belong to the bits of L
// and R and have no button here. The axes come in pairs of opposite sign for the sticks, followed
// by one entry for each trigger.
struct ControllerRecord {
  uint8_t emulateTriggers = 1, useDeadzones = 1;
  uint16_t leftDeadZone = 8000, rightDeadZone = 8000, leftTrigger = 31150, rightTrigger = 31150;
  uint32_t buttons[12] = {0, 2, 1, 3, 6, 10, 0xFFFFFFFF, 0xFFFFFFFF, 11, 12, 13, 14};
  uint16_t bits[12] = {0x0100, 0x0200, 0x0400, 0x0800, 0x1000, 0x0010, 0x0040, 0x0020, 0x0008, 0x0004, 0x0001, 0x0002};
  int32_t axis[10] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 5};
  int32_t sign[10] = {1, -1, -1, 1, 1, -1, -1, 1, 1, 1};
  uint32_t padAxis[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
};

// Appends 266 bytes: 10 of settings, 12 button entries of 8 and 10 axis entries of 16. What
// follows the records, the rumble pair and in version 4 the force byte, is left to the caller.
void record(Bytes& f, const ControllerRecord& r) {
  f.u8(r.emulateTriggers)
      .u8(r.useDeadzones)
      .u16(r.leftDeadZone)
      .u16(r.rightDeadZone)
      .u16(r.leftTrigger)
      .u16(r.rightTrigger);
  for (int i = 0; i < 12; ++i) f.u32(r.buttons[i]).u16(r.bits[i]).u16(0);
  for (int i = 0; i < 10; ++i) f.u32(uint32_t(r.axis[i])).u32(uint32_t(r.sign[i])).u32(0xFFFFFFFF).u32(r.padAxis[i]);
}

// The header is 32 bytes long. The adapter flag goes with four records in the file instead of one.
Bytes controllerHeader(uint32_t version, bool adapter) {
  Bytes f;
  f.raw("CTRL").u32(version).u8(adapter ? 1 : 0).zeros(23);
  return f;
}

class Legacy : public PadState {
 protected:
  void put(const std::string& name, const Bytes& bytes) { writeText(file(name), bytes.b); }
  bool there(const std::string& name) const { return fs::exists(file(name)); }
  // Returns copies, so a list taken before resetPadState can still be compared after the store is
  // emptied.
  static std::vector<Profile> controllers() {
    return {detail::store().controllers.begin(), detail::store().controllers.end()};
  }
};

TEST_F(Legacy, PortsFilesGivePreferencesAndDeviceRumble) {
  put("controller_ports.dat", portsFile(2));
  startIn(dir_->path());
  EXPECT_EQ(port_preference(0), (PortPreference{PortPreference::Auto, {}}));
  const PortPreference p1 = port_preference(1);
  EXPECT_EQ(p1.state, PortPreference::Controller);
  // The serial is normalised on the way in: "AB:CD-12" loses its punctuation and becomes lower
  // case. Vendor and product are taken from the GUID, as the file does not store them separately.
  EXPECT_EQ(p1.identity, (ControllerIdentity{kXboxGuid, "abcd12", 0x045E, 0x028E, "", {}}));
  EXPECT_EQ(port_preference(2), PortPreference{});
  const PortPreference p3 = port_preference(3);
  EXPECT_EQ(p3.identity.vid, 0x057E);
  EXPECT_EQ(p3.identity.pid, 0x0337);
  // The record stores no adapter port; it comes from the record's position, so the fourth record
  // gives 3.
  EXPECT_EQ(p3.identity.port, 3u);
  uint16_t low = 0, high = 0;
  zezedo::gamepad::get_device_rumble_intensity(&low, &high);
  // Version 2 has no rumble values, so the 0x8000 set by resetPadState stays.
  EXPECT_EQ(low, 0x8000);
  EXPECT_EQ(high, 0x8000);
  ASSERT_TRUE(legacy_migration().has_value());
  EXPECT_EQ(legacy_migration()->portControllers[1], p1.identity);
  // The migration report names a controller just for the ports tied to one. Auto on port 0 and
  // none on port 2 leave their entries empty.
  EXPECT_FALSE(legacy_migration()->portControllers[0].has_value());
  EXPECT_FALSE(legacy_migration()->portControllers[2].has_value());
  EXPECT_EQ(legacy_migration()->portControllers[3], p3.identity);
  EXPECT_FALSE(there("controller_ports.dat")) << "migrated and deleted";
  EXPECT_NE(readText(file("input.json")).find("\"state\": \"controller\""), std::string::npos);

  // Version 3 carries the device rumble after the port records.
  resetPadState();
  // The migration runs at a first start, so the input.json of the first half has to go before the
  // second file can be read.
  fs::remove(file("input.json"));
  put("controller_ports.dat", portsFile(3).u16(0x1234).u16(0x4321));
  startIn(dir_->path());
  zezedo::gamepad::get_device_rumble_intensity(&low, &high);
  EXPECT_EQ(low, 0x1234);
  EXPECT_EQ(high, 0x4321);
  EXPECT_FALSE(there("controller_ports.dat"));
}

TEST_F(Legacy, AShortOrForeignPortsFileChangesNothing) {
  // Cut at 40 bytes, the file ends inside port 1's GUID: the header takes 8 bytes, port 0 takes 9,
  // the state and length 5 more, which leaves 18 of the 32 characters.
  const Bytes files[] = {portsFile(3),                                       // no rumble after the records
                         portsFile(3).u16(1),                                // half of it
                         portsFile(4).u16(1).u16(2),                         // an unknown version
                         Bytes{portsFile(2).b.substr(0, 40)},                // cut inside a record
                         Bytes().raw("CPRX").u32(2),                         // another magic
                         Bytes().raw("CPRT").u32(2).u8(3).str("").str("")};  // a kind above 2
  for (const Bytes& f : files) {
    resetPadState();
    fs::remove(file("input.json"));
    put("controller_ports.dat", f);
    startIn(dir_->path());
    // Several of these files hold a readable port 1 that is tied to a controller. Finding it at
    // None shows that a file is applied as a whole or not at all, not record by record up to the
    // error.
    for (uint32_t p = 0; p < 4; ++p)
      EXPECT_EQ(port_preference(p).state, p == 0 ? PortPreference::Auto : PortPreference::None);
    uint16_t low = 0;
    zezedo::gamepad::get_device_rumble_intensity(&low, nullptr);
    // The second file does hold a low intensity of 1, which must not be taken without its high
    // half.
    EXPECT_EQ(low, 0x8000);
    EXPECT_FALSE(legacy_migration().has_value()) << "nothing was taken";
    EXPECT_TRUE(there("controller_ports.dat")) << "not listed, not deleted";
    EXPECT_TRUE(there("input.json")) << "a first start always leaves a file";
  }
  // A string longer than 256 bytes is a failed read.
  resetPadState();
  fs::remove(file("input.json"));
  // One byte over the limit. State 2 would tie port 0 to a controller, so finding it on Auto shows
  // that the record was not applied.
  put("controller_ports.dat", Bytes().raw("CPRT").u32(2).u8(2).str(std::string(257, 'a')).str(""));
  startIn(dir_->path());
  EXPECT_EQ(port_preference(0).state, PortPreference::Auto);
  EXPECT_TRUE(there("controller_ports.dat"));
}

TEST_F(Legacy, KeyboardFilesGiveKeyboardBindings) {
  const PadControls& c = controls();
  KeyRecord ports[4];
  ports[0].enabled = 0;  // port 0 converts anyway
  ports[1].enabled = 0;
  // The bits are checked against the expected order, and two swapped entries are enough to reject
  // the port.
  ports[3].bits[0] = 0x0200;  // out of order: not converted
  ports[3].bits[1] = 0x0100;
  put("keyboard_bindings.dat", keyboardFile(ports));
  startIn(dir_->path());
  ASSERT_TRUE(legacy_migration().has_value());
  // This is the enabled byte as read, not whether bindings were made: port 0 is false though its
  // keys convert, and port 3 is true though its keys do not.
  EXPECT_EQ(legacy_migration()->keyboardPorts, (std::array<bool, 4>{false, false, true, true}));
  const ProfileTarget p0{ProfileTarget::Keyboard, 0}, p2{ProfileTarget::Keyboard, 2};
  EXPECT_EQ(describe(bindings_for_control(p0, c.a)), std::vector<std::string>{"key 4"});
  EXPECT_EQ(describe(bindings_for_control(p0, c.b)), std::vector<std::string>{"mouse 1"});
  EXPECT_EQ(describe(bindings_for_control(p0, c.x)), std::vector<std::string>{"mouse 3"});
  EXPECT_TRUE(bindings_for_control(p0, c.y).empty());
  // The lookup with at() throws if the name is missing, so the entry must exist with an empty
  // list. That is what keeps an unbound control apart from one the profile does not mention.
  EXPECT_TRUE(profile(p0)->bindings.at("zezedo.pad.y").empty()) << "explicitly unbound";
  EXPECT_TRUE(profile(p0)->bindings.at("zezedo.pad.start").empty()) << "600 binds nothing";
  // Two axis entries share one control: the first drives it positively, the second with scale -1.
  // Key 4 is also on A, and the migration keeps both uses.
  EXPECT_EQ(describe(bindings_for_control(p0, c.left_x)), (std::vector<std::string>{"key 7", "key 4 x-1"}));
  EXPECT_EQ(describe(bindings_for_control(p0, c.left_y)), (std::vector<std::string>{"key 26", "key 22 x-1"}));
  EXPECT_EQ(describe(bindings_for_control(p0, c.trigger_r)), std::vector<std::string>{"key 8"});
  // 12 buttons plus 6 axis controls, since the 8 stick entries fold into 4 controls and the 2
  // triggers stay single.
  EXPECT_EQ(profile(p0)->bindings.size(), 18u);
  EXPECT_TRUE(profile({ProfileTarget::Keyboard, 1})->bindings.empty()) << "disabled";
  EXPECT_EQ(profile(p2)->bindings, profile(p0)->bindings);
  EXPECT_TRUE(profile({ProfileTarget::Keyboard, 3})->bindings.empty()) << "not the expected buttons";
  EXPECT_FALSE(there("keyboard_bindings.dat"));
}

TEST_F(Legacy, AKeyboardFileCutShortAppliesNothing) {
  KeyRecord ports[4];
  std::string bytes = keyboardFile(ports).b;
  // Ten bytes take the last axis entry of port 3 and the padding of the one before it. Ports 0 to
  // 2 are still complete, yet none of them may be applied.
  bytes.resize(bytes.size() - 10);
  writeText(file("keyboard_bindings.dat"), bytes);
  startIn(dir_->path());
  for (uint32_t p = 0; p < 4; ++p) EXPECT_TRUE(profile({ProfileTarget::Keyboard, p})->bindings.empty());
  EXPECT_FALSE(legacy_migration().has_value());
  EXPECT_TRUE(there("keyboard_bindings.dat"));
}

TEST_F(Legacy, AnAdapterFileGivesOneProfilePerUsedPort) {
  Bytes f = controllerHeader(3, true);
  ControllerRecord r;
  r.buttons[6] = 22;
  r.buttons[7] = 23;
  // With trigger emulation off, L and R need buttons of their own, which is why entries 6 and 7
  // are filled in above.
  r.emulateTriggers = 0;
  ControllerRecord empty = r;
  // A record with no bits at all marks an unused adapter port and gives no profile, so the list
  // below skips port 2.
  for (uint16_t& b : empty.bits) b = 0;
  record(f, r);
  record(f, r);
  record(f, empty);
  // Changed after the earlier records were written, so just the last port has the extreme values.
  r.leftDeadZone = 32767;
  r.rightTrigger = 32767;
  record(f, r);
  put("Nintendo GameCube Adapter_57E_337.controller", f);
  startIn(dir_->path());
  const std::vector<Profile> list = controllers();
  ASSERT_EQ(list.size(), 3u);
  const uint32_t ports[] = {0, 1, 3};
  for (size_t i = 0; i < 3; ++i) {
    // The name, vendor and product come from the file name, with the two ids read as hexadecimal,
    // and the port from the record's position. GUID and serial stay empty because the file has
    // neither.
    EXPECT_EQ(list[i].identity, (ControllerIdentity{"", "", 0x057E, 0x0337, "Nintendo GameCube Adapter", ports[i]}));
    EXPECT_FLOAT_EQ(list[i].settings.rumbleIntensityLow, 0x7FFF / 65535.0f);
    EXPECT_FALSE(list[i].settings.emulateTriggers);
    EXPECT_EQ(describe(list[i].bindings.at("zezedo.pad.l")), std::vector<std::string>{"pad button 22"});
  }
  EXPECT_FLOAT_EQ(list[0].settings.leftStickDeadZone, 8000 / 32767.0f);
  // The stored threshold is raised by one before scaling: 31150 becomes 31151 / 32767, about
  // 0.951. A stored 32767 would give slightly more than 1, so it is capped at 1.
  EXPECT_FLOAT_EQ(list[0].settings.leftTriggerThreshold, 31151 / 32767.0f);
  EXPECT_EQ(list[2].settings.leftStickDeadZone, 0.99f) << "32767 is capped";
  EXPECT_EQ(list[2].settings.rightTriggerThreshold, 1.0f);
  EXPECT_FALSE(there("Nintendo GameCube Adapter_57E_337.controller"));
  ASSERT_TRUE(legacy_migration().has_value()) << "something was migrated";
  EXPECT_EQ(legacy_migration()->keyboardPorts, (std::array<bool, 4>{}));
  for (const auto& id : legacy_migration()->portControllers) EXPECT_FALSE(id.has_value());
}

TEST_F(Legacy, SingleControllerFiles) {
  // Version 4 with its force byte; axes out of order get the default axes
  // but the record keeps its buttons.
  ControllerRecord swapped;
  std::swap(swapped.padAxis[0], swapped.padAxis[1]);
  swapped.useDeadzones = 0;
  Bytes v4 = controllerHeader(4, false);
  record(v4, swapped);
  // Low and high rumble, then the force byte that version 4 adds.
  v4.u16(0x1000).u16(0x2000).u8(1);
  put("Pro_Pad_45e_2ea.controller", v4);
  // Version 4 without its force byte adds nothing and stays.
  Bytes shortV4 = controllerHeader(4, false);
  record(shortV4, ControllerRecord{});
  shortV4.u16(1).u16(2);
  put("Short_1_2.controller", shortV4);
  // Version 3: no force byte; a button entry without its bit gets the
  // standard buttons.
  ControllerRecord missing;
  // Unlike the adapter's empty port, one missing bit does not drop the record; it replaces the
  // whole button table. B shows it below: the record says button 2, the standard table says 1.
  missing.bits[3] = 0;
  Bytes v3 = controllerHeader(3, false);
  record(v3, missing);
  v3.u16(0xFFFF).u16(0);
  put("Old_abc_def.controller", v3);
  // Names the migration cannot read are left alone.
  put("NoIds.controller", v3);
  put("Bad_xyz_1.controller", v3);
  ControllerRecord badHeader;
  // The flag must be 0 or 1, and a 2 rejects the whole file.
  badHeader.emulateTriggers = 2;
  Bytes bad = controllerHeader(3, false);
  record(bad, badHeader);
  bad.u16(0).u16(0);
  put("Header_1_1.controller", bad);
  put("Text_1_1.controller.txt", v3);
  startIn(dir_->path());

  std::map<std::string, Profile> byName;
  for (const Profile& p : controllers()) byName[p.identity.name] = p;
  ASSERT_EQ(byName.size(), 2u);
  const Profile& pro = byName.at("Pro_Pad");
  // The ids are split off from the right, so an underscore inside the name stays part of it.
  EXPECT_EQ(pro.identity, (ControllerIdentity{"", "", 0x045E, 0x02EA, "Pro_Pad", {}}));
  EXPECT_FALSE(pro.settings.useDeadzones);
  EXPECT_TRUE(pro.settings.forceDeviceRumble);
  EXPECT_FLOAT_EQ(pro.settings.rumbleIntensityLow, 0x1000 / 65535.0f);
  EXPECT_FLOAT_EQ(pro.settings.rumbleIntensityHigh, 0x2000 / 65535.0f);
  EXPECT_EQ(describe(pro.bindings.at("zezedo.pad.b")), std::vector<std::string>{"pad button 2"}) << "its own buttons";
  EXPECT_EQ(describe(pro.bindings.at("zezedo.pad.left_x")), (std::vector<std::string>{"axis 0 +", "axis 0 - x-1"}));
  // The name is absent here rather than present with an empty list, so L is not stored as
  // explicitly unbound.
  EXPECT_EQ(pro.bindings.count("zezedo.pad.l"), 0u) << "the triggers emulate L";
  const Profile& old = byName.at("Old");
  EXPECT_EQ(old.identity.vid, 0x0ABC);
  EXPECT_EQ(old.identity.pid, 0x0DEF);
  EXPECT_FLOAT_EQ(old.settings.rumbleIntensityLow, 1.0f);
  EXPECT_FALSE(old.settings.forceDeviceRumble);
  EXPECT_EQ(describe(old.bindings.at("zezedo.pad.b")), std::vector<std::string>{"pad button 1"}) << "standard buttons";
  EXPECT_FALSE(there("Pro_Pad_45e_2ea.controller"));
  EXPECT_FALSE(there("Old_abc_def.controller"));
  for (const char* kept : {"Short_1_2.controller", "NoIds.controller", "Bad_xyz_1.controller", "Header_1_1.controller",
                           "Text_1_1.controller.txt"})
    EXPECT_TRUE(there(kept)) << kept;
  // The migrated profiles are written and come back.
  const std::vector<Profile> before = controllers();
  // After the reset the same folder is started again. It holds input.json now, so the profiles
  // come from that file and not from a migration.
  resetPadState();
  startIn(dir_->path());
  // The file names a list's control by its key; the control field of a
  // stored binding means nothing.
  auto byKey = [](std::vector<Profile> list) {
    for (Profile& p : list)
      for (auto& [name, bindings] : p.bindings)
        for (Binding& b : bindings) b.control = 0;
    return list;
  };
  EXPECT_EQ(byKey(controllers()), byKey(before));
}

// When the new file cannot be written the older files stay.
TEST_F(Legacy, OlderFilesStayWhenInputJsonCannotBeSaved) {
  put("controller_ports.dat", portsFile(2));
  KeyRecord ports[4];
  put("keyboard_bindings.dat", keyboardFile(ports));
  // The folder can still be read and entered, so the older files load, but no new file can be
  // created in it.
  ASSERT_EQ(chmod(dir_->path().c_str(), 0555), 0);
  // A child process is used because root ignores the folder's mode and a dropped user id cannot be
  // taken back. The exit code tells which step failed.
  const qvtest::ChildResult r = qvtest::runChild([&] {
    // The group goes first: once the user id is dropped, the process may no longer change its
    // group.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    resetPadState();
    // A failed save makes the load return false, yet the migrated ports are in effect for this
    // run, which the next line checks.
    if (load_profiles(dir_->path())) _exit(11);
    if (port_preference(1).state != PortPreference::Controller) _exit(12);
    _exit(0);
  });
  // Write access comes back before the checks, so the second start below can save and the folder
  // can be removed at the end.
  ASSERT_EQ(chmod(dir_->path().c_str(), 0755), 0);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(there("controller_ports.dat"));
  EXPECT_TRUE(there("keyboard_bindings.dat"));
  EXPECT_FALSE(there("input.json"));
  // The next start with a writable folder migrates them.
  startIn(dir_->path());
  EXPECT_FALSE(there("controller_ports.dat"));
  EXPECT_FALSE(there("keyboard_bindings.dat"));
  EXPECT_EQ(port_preference(1).state, PortPreference::Controller);
}

}  // namespace
