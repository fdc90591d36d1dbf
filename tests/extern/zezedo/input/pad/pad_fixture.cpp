/*
 * Puts the library's global pad state back to that of a fresh process around each test and
 * captures its log lines. SetUp resets ports, profiles and rumble, then installs the capturing
 * callback; startIn comes after that, because it needs the configuration SetUp has just cleared.
 * The binding builders leave the input's source unset, and describe turns bindings into short
 * texts that tests can compare.
 */
#include "pad_fixture.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/input/gamepad.hpp"
#include "zezedo/lib/input/pad/ports.hpp"

namespace padtest {
namespace {

// The text is taken by its length, so it need not end in a null character.
void capture(ZezedoLogLevel, const char* module, const char* message, uint32_t length) {
  PadState::lines().push_back(std::string(module) + ": " + std::string(message, length));
}

}  // namespace

void resetPadState() {
  zezedo::pad::detail::reset_ports();
  zezedo::pad::detail::reset_profiles();
  zezedo::gamepad::set_device_rumble_intensity(0x8000, 0x8000);
}

void PadState::SetUp() {
  dir_ = std::make_unique<qvtest::TempDir>("zezedo_pad");
  resetPadState();
  // The lines are shared by the whole process, so those of the test before are dropped here.
  lines().clear();
  zezedo::g_config = {};
  zezedo::g_config.logCallback = capture;
  zezedo::g_config.logLevel = ZEZEDO_LOG_DEBUG;
}

void PadState::TearDown() {
  resetPadState();
  // Clears the callback and the pointer into configPath_ before the fixture and its folder go
  // away.
  zezedo::g_config = {};
  dir_.reset();
}

void PadState::startIn(const std::string& folder) {
  // The configuration keeps a bare pointer, so the string has to live in the fixture and not in
  // the argument.
  configPath_ = folder;
  zezedo::g_config.configPath = configPath_.c_str();
  zezedo::pad::detail::initialize_profiles();
}

std::vector<std::string>& PadState::lines() {
  static std::vector<std::string> l;
  return l;
}

bool PadState::logged(const std::string& line) {
  for (const std::string& l : lines())
    if (l == line) return true;
  return false;
}

Binding keyBinding(uint32_t scancode, uint64_t control, float scale) {
  Binding b;
  b.input.data = PhysicalInput::Key{scancode};
  b.control = control;
  b.scale = scale;
  return b;
}

Binding buttonBinding(uint32_t button, uint64_t control) {
  Binding b;
  b.input.data = PhysicalInput::GamepadButton{button};
  b.control = control;
  return b;
}

Binding axisBinding(uint32_t axis, zezedo::binding::AxisDirection direction, uint64_t control, float scale) {
  Binding b;
  b.input.data = PhysicalInput::GamepadAxis{axis, direction};
  b.control = control;
  b.scale = scale;
  return b;
}

Binding mouseBinding(uint8_t button, uint64_t control) {
  Binding b;
  b.input.data = PhysicalInput::MouseButton{button};
  b.control = control;
  return b;
}

std::string readText(const std::string& path) {
  // A file that cannot be opened gives an empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string describe(const Binding& b) {
  std::string s;
  if (const auto* k = std::get_if<PhysicalInput::Key>(&b.input.data)) s = fmt::format("key {}", k->scancode);
  if (const auto* m = std::get_if<PhysicalInput::MouseButton>(&b.input.data)) s = fmt::format("mouse {}", m->button);
  if (const auto* p = std::get_if<PhysicalInput::GamepadButton>(&b.input.data))
    s = fmt::format("pad button {}", p->button);
  // The direction's numeric value picks the letter from "f+-": full, positive, negative.
  if (const auto* a = std::get_if<PhysicalInput::GamepadAxis>(&b.input.data))
    s = fmt::format("axis {} {}", a->axis, "f+-"[uint32_t(a->direction)]);
  if (b.scale != 1) s += fmt::format(" x{}", b.scale);
  if (b.threshold != 0.5f) s += fmt::format(" t{}", b.threshold);
  return s;
}

std::vector<std::string> describe(const std::vector<Binding>& list) {
  std::vector<std::string> out;
  for (const Binding& b : list) out.push_back(describe(b));
  return out;
}

}  // namespace padtest
