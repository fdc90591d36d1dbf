#pragma once
// Which connected controller feeds which of the four PAD ports, and how a
// controller is recognised again (after a replug, a restart, or over
// another connection). Main thread only.
#include <cstdint>
#include <optional>
#include <string>

namespace zezedo::pad {

struct ControllerIdentity {
  std::string guid;    // SDL's 32 lower-case hex digits
  std::string serial;  // normalised, empty when the device has none
  uint16_t vid = 0;
  uint16_t pid = 0;
  std::string name;  // "Controller" when the device gives none
  // The PAD port a GameCube adapter port is tied to; only for the adapter.
  std::optional<uint32_t> port;
  bool operator==(const ControllerIdentity&) const = default;
};

struct PortPreference {
  enum State : uint32_t { Auto = 0, None = 1, Controller = 2 };
  State state = None;
  ControllerIdentity identity;  // meaningful for Controller only
  bool operator==(const PortPreference&) const = default;
};

constexpr uint16_t kNintendoVendor = 0x057E;
constexpr uint16_t kGameCubeAdapterProduct = 0x0337;
constexpr uint16_t kNsoGameCubeProduct = 0x2073;
bool is_gamecube_adapter(const ControllerIdentity& identity);

// Empty unless the source is a connected gamepad; read from SDL once.
std::optional<ControllerIdentity> controller_identity(uint64_t source);

PortPreference port_preference(uint32_t port);  // ports above 3: None
uint64_t port_controller(uint32_t port);        // after an assignment; 0 for none
// Ties the port to that controller (taking it off any other port); false
// for ports above 3 or a source that is no connected gamepad.
bool set_port_controller(uint32_t port, uint64_t source);
void set_port_auto(uint32_t port);
void clear_port(uint32_t port);

namespace detail {
void set_legacy_preference(uint32_t port, const PortPreference& preference);
// The port assignment: preferences and connected controllers into the four
// assigned sources and the controllers' player indices.
void assign();
// 0 no match, 1 the same controller over another connection, 2 the same.
uint32_t match(const ControllerIdentity& stored, const ControllerIdentity& actual);
// Without "-" and ":", ASCII letters in lower case.
std::string normalize_serial(std::string serial);
}  // namespace detail

}  // namespace zezedo::pad
