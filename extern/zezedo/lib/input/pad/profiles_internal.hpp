#pragma once
// The module state the profile files share: profiles, defaults, port
// preferences and assignment, the identity cache, the input.json folder.
#include <array>
#include <cstdint>
#include <filesystem>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

#include "zezedo/lib/input/pad/defaults.hpp"
#include "zezedo/lib/input/pad/profiles.hpp"

namespace zezedo::pad::detail {

struct ProfileStore {
  std::array<Profile, 4> keyboards;
  std::list<Profile> controllers;  // most recently used first; elements never move
  std::array<std::vector<binding::Binding>, 4> keyboardDefaults;
  std::vector<binding::Binding> controllerDefaults;
  uint64_t generation = 1;
  bool loaded = false;

  std::array<PortPreference, 4> preferences = initial_preferences();
  std::array<uint64_t, 4> assigned{};
  std::unordered_map<uint64_t, ControllerIdentity> identities;
  std::unordered_map<uint64_t, int32_t> playerIndices;

  std::filesystem::path directory;  // empty until a load
  std::optional<LegacyMigration> migration;
  // A file that failed to load, still to be kept beside input.json before
  // the first save replaces it.
  bool keepUnreadable = false;

  static std::array<PortPreference, 4> initial_preferences();
};

ProfileStore& store();

// Defaults of a new profile (emulateTriggers by the identity).
Profile new_profile(const ControllerIdentity* identity);
bool emulates_triggers(const ControllerIdentity& identity);
// The profile lookup every target operation uses.
Profile* get(ProfileTarget target);
BindingMap effective(ProfileTarget target, const Profile& profile);
// Rules 1 and 2 of a valid binding: the input suits the target and is in range.
bool accepts(ProfileTarget target, const binding::PhysicalInput& input);
// Installs the port assignment as the gamepad table's port hook.
void install_port_hook();
void migrate_legacy(const std::filesystem::path& folder, std::vector<std::filesystem::path>& used,
                    LegacyMigration& found);

}  // namespace zezedo::pad::detail
