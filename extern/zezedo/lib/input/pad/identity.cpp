/*
 * Assigns connected gamepads to the four PAD ports from each port's preference, and caches what
 * SDL reports about each gamepad. All state lives in the ProfileStore: preferences are the wish,
 * assigned is the result, and generation is raised when either changes. The setters change a
 * preference and then run assign(), which scores candidates with match() for the ports tied to a
 * controller before it serves the Auto ports. Queries for a port's controller run assign() first,
 * so they reflect the gamepads connected at that moment.
 */
#include <algorithm>
#include <set>

#include "platform/sdl/input/gamepad.h"
#include "zezedo/lib/input/gamepad.hpp"
#include "zezedo/lib/input/pad/profiles_internal.hpp"
#include "zezedo/lib/input/router.hpp"

namespace zezedo::pad {

using detail::store;

namespace {

bool same_port(const std::optional<uint32_t>& a, const std::optional<uint32_t>& b) { return a == b; }

// The PAD port the source is assigned to, -1 for none.
int32_t assigned_port(uint64_t source) {
  // Source 0 marks an empty port in assigned, so it must not be searched for: it would match the
  // first free port.
  const auto& assigned = store().assigned;
  for (int32_t p = 0; p < 4; ++p)
    if (source != 0 && assigned[p] == source) return p;
  return -1;
}

void set_preference(uint32_t port, PortPreference preference) {
  if (port > 3) return;
  detail::initialize_profiles();
  store().preferences[port] = std::move(preference);
  detail::assign();
  ++store().generation;
}

}  // namespace

bool is_gamecube_adapter(const ControllerIdentity& identity) {
  return identity.vid == kNintendoVendor && identity.pid == kGameCubeAdapterProduct;
}

std::optional<ControllerIdentity> controller_identity(uint64_t source) {
  detail::ProfileStore& s = store();
  const uint32_t instance = input::gamepad_for_source(source);
  if (instance == 0) {
    // Forgetting both entries makes a returning source be read anew and its player index be
    // compared with SDL's again.
    s.identities.erase(source);
    s.playerIndices.erase(source);
    return std::nullopt;
  }
  if (auto it = s.identities.find(source); it != s.identities.end()) return it->second;
  sdl3::Gamepad* pad = sdl3::GetGamepadFromID(instance);
  // Nothing is cached on this path, so the next call tries again.
  if (!pad) return std::nullopt;
  ControllerIdentity id;
  char guid[33] = {};
  sdl3::GUIDToString(sdl3::GetGamepadGUIDForID(instance), guid, sizeof guid);
  id.guid = guid;
  const char* serial = sdl3::GetGamepadSerial(pad);
  id.serial = detail::normalize_serial(serial ? serial : "");
  id.vid = sdl3::GetGamepadVendor(pad);
  id.pid = sdl3::GetGamepadProduct(pad);
  const char* name = sdl3::GetGamepadName(pad);
  id.name = name ? name : "Controller";
  // The port stays empty in the cache. set_port_controller() and assign() fill it in on their own
  // copies, since an adapter's port depends on the PAD port being looked at.
  s.identities.emplace(source, id);
  return id;
}

PortPreference port_preference(uint32_t port) {
  if (port > 3) return {};
  detail::initialize_profiles();
  return store().preferences[port];
}

uint64_t port_controller(uint32_t port) {
  if (port > 3) return 0;
  detail::initialize_profiles();
  detail::assign();
  return store().assigned[port];
}

bool set_port_controller(uint32_t port, uint64_t source) {
  detail::initialize_profiles();
  detail::assign();
  if (port > 3) return false;
  std::optional<ControllerIdentity> identity = controller_identity(source);
  if (!identity) return false;
  detail::ProfileStore& s = store();
  if (is_gamecube_adapter(*identity)) identity->port = port;
  // The port losing the controller becomes None even if it was Auto, so it does not pick up
  // another gamepad in its place.
  for (uint32_t p = 0; p < 4; ++p)
    if (p != port && s.assigned[p] == source) s.preferences[p] = {PortPreference::None, {}};
  s.preferences[port] = {PortPreference::Controller, *identity};
  // Set before assign() because it breaks ties there. Of two equal pads without serials, sources 5
  // and 7, both score 2; 5 would win by order, but 7 replaces it when it is the assigned one.
  s.assigned[port] = source;
  detail::assign();
  // assigned already holds the source, so assign() may find no difference and leave the generation
  // as it was.
  ++s.generation;
  return true;
}

void set_port_auto(uint32_t port) { set_preference(port, {PortPreference::Auto, {}}); }

void clear_port(uint32_t port) { set_preference(port, {PortPreference::None, {}}); }

namespace detail {

std::array<PortPreference, 4> ProfileStore::initial_preferences() {
  return {PortPreference{PortPreference::Auto, {}}, PortPreference{}, PortPreference{}, PortPreference{}};
}

void set_legacy_preference(uint32_t port, const PortPreference& preference) {
  store().preferences[port] = preference;
  ++store().generation;
}

std::string normalize_serial(std::string serial) {
  // "AB-12:CD" becomes "ab12cd", so notations that differ in separators or case compare equal.
  std::erase_if(serial, [](char c) { return c == '-' || c == ':'; });
  for (char& c : serial)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return serial;
}

uint32_t match(const ControllerIdentity& stored, const ControllerIdentity& actual) {
  if (stored.guid.empty()) return 0;
  if (is_gamecube_adapter(stored) && !same_port(stored.port, actual.port)) return 0;
  const bool serialsAgree =
      !stored.serial.empty() && normalize_serial(stored.serial) == normalize_serial(actual.serial);
  // With equal guids, a stored identity without a serial accepts any device, while a stored serial
  // must agree. With different guids, the serial, vendor and product must all agree, which gives
  // the weaker 1.
  if (stored.guid == actual.guid) return stored.serial.empty() || serialsAgree ? 2 : 0;
  return serialsAgree && stored.vid == actual.vid && stored.pid == actual.pid ? 1 : 0;
}

void assign() {
  ProfileStore& s = store();
  std::vector<uint64_t> candidates;
  for (const input::InputSource& src : input::sources())
    if (src.kind == input::InputSource::Kind::Gamepad && controller_identity(src.id)) candidates.push_back(src.id);
  // Sorting makes the lowest source id come first, whatever order sources() returns.
  std::sort(candidates.begin(), candidates.end());

  std::array<uint64_t, 4> result{};
  std::set<uint64_t> taken;
  // Tied ports go first, so that an Auto port cannot take a controller another port asks for.
  for (uint32_t j = 0; j < 4; ++j) {
    const PortPreference& pref = s.preferences[j];
    if (pref.state != PortPreference::Controller) continue;
    uint32_t best = 0;
    for (uint64_t d : candidates) {
      ControllerIdentity id = *controller_identity(d);
      // The adapter's candidate takes on the port under test, so a stored identity matches on the
      // port it was tied to and on no other.
      if (is_gamecube_adapter(id)) id.port = j;
      const uint32_t score = match(pref.identity, id);
      if (taken.count(d) || score == 0) continue;
      if (score > best || (score == best && d == s.assigned[j])) {
        result[j] = d;
        best = score;
      }
    }
    if (result[j]) taken.insert(result[j]);
  }
  for (uint32_t i = 0; i < 4; ++i) {
    if (s.preferences[i].state != PortPreference::Auto) continue;
    const uint64_t current = s.assigned[i];
    // An Auto port keeps its controller while that is connected and free; a newcomer with a lower
    // id does not push it out.
    if (current && !taken.count(current) && std::count(candidates.begin(), candidates.end(), current)) {
      result[i] = current;
    } else {
      for (uint64_t d : candidates)
        if (!taken.count(d)) {
          result[i] = d;
          break;
        }
    }
    if (result[i]) taken.insert(result[i]);
  }
  // port_controller() runs this on each call, so the generation may rise only when the result
  // differs.
  if (result != s.assigned) {
    s.assigned = result;
    ++s.generation;
  }

  // Unassigned gamepads get the index -1. The last index settled for each source is remembered, so
  // SDL is asked again only after a change.
  for (uint64_t d : candidates) {
    const int32_t index = assigned_port(d);
    if (auto it = s.playerIndices.find(d); it != s.playerIndices.end() && it->second == index) continue;
    sdl3::Gamepad* pad = sdl3::GetGamepadFromID(input::gamepad_for_source(d));
    if (!pad) continue;
    if (sdl3::GetGamepadPlayerIndex(pad) != index) sdl3::SetGamepadPlayerIndex(pad, index);
    s.playerIndices[d] = index;
  }
}

void install_port_hook() { gamepad::resolve_ports = assign; }

}  // namespace detail
}  // namespace zezedo::pad
