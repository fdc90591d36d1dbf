#pragma once
// The player's input profiles: four keyboard profiles (one per PAD port)
// and one profile per controller ever seen, each holding only what the
// player changed over the defaults, with its stick, trigger and rumble
// settings. Turns them into the binding sets of the PAD ports. Nothing
// here saves by itself: callers save with save_profiles after a change.
// Main thread only.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zezedo/lib/input/binding/bindings.hpp"
#include "zezedo/lib/input/pad/identity.hpp"

namespace zezedo::pad {

struct ProfileTarget {
  enum Kind : uint32_t { Keyboard = 0, Controller = 1 };
  Kind kind = Keyboard;
  uint64_t source = 0;  // Keyboard: the PAD port; Controller: a connected gamepad's source
};

// 8000/32767 and 31151/32767 in single precision.
constexpr float kDefaultStickDeadZone = 8000.0f / 32767.0f;
constexpr float kDefaultTriggerThreshold = 31151.0f / 32767.0f;

struct ProfileSettings {
  bool useDeadzones = true;
  float leftStickDeadZone = kDefaultStickDeadZone;
  float rightStickDeadZone = kDefaultStickDeadZone;
  bool emulateTriggers = true;
  float leftTriggerThreshold = kDefaultTriggerThreshold;
  float rightTriggerThreshold = kDefaultTriggerThreshold;
  float rumbleIntensityLow = 0.5f;
  float rumbleIntensityHigh = 0.5f;
  bool forceDeviceRumble = false;
  uint32_t wpadExtension = 1;  // 0 core, 1 freestyle, 2 classic; kept, not used here
  bool operator==(const ProfileSettings&) const = default;
};

struct Profile {
  ControllerIdentity identity;  // empty for keyboard profiles
  ProfileSettings settings;
  // Own lists by control name; an empty list leaves the control unbound,
  // a control without an entry keeps its defaults. Sources are 0.
  std::map<std::string, std::vector<binding::Binding>> bindings;
  bool operator==(const Profile&) const = default;
};

enum class ConflictPolicy : uint32_t { Reassign = 0, Allow = 1 };

// Null for a keyboard port above 3 or a source that is no connected
// gamepad. Looking up a connected controller always gives a profile: a new
// one is made (and remembered) when none matches.
Profile* profile(ProfileTarget target);
// The effective list of the control, as copies carrying its id.
std::vector<binding::Binding> bindings_for_control(ProfileTarget target, uint64_t control);
// The port's current set, filtered to the control (real sources).
std::vector<binding::Binding> bindings_for_control(uint32_t port, uint64_t control);
bool set_binding(ProfileTarget target, std::string_view name, std::vector<binding::Binding> bindings);
bool set_binding(ProfileTarget target, uint64_t control, std::vector<binding::Binding> bindings);
bool set_settings(ProfileTarget target, const ProfileSettings& settings);
void reset_to_defaults(ProfileTarget target);
void clear_bindings(ProfileTarget target);
void set_default_keyboard_bindings(uint32_t port, std::vector<binding::Binding> bindings);
void set_default_controller_bindings(std::vector<binding::Binding> bindings);
std::vector<uint64_t> find_conflicts(ProfileTarget target, uint64_t control, const binding::PhysicalInput& input);
bool rebind(ProfileTarget target, uint64_t control, binding::Binding binding, ConflictPolicy policy);
bool rebind(ProfileTarget target, uint64_t control, const binding::PhysicalInput& input, ConflictPolicy policy);

bool valid_settings(const ProfileSettings& settings);
bool valid_binding(ProfileTarget target, const binding::Binding& binding);
// The group conflicts are looked for in: the descriptor's, or one derived
// from the name.
std::string group(const binding::ControlDescriptor& descriptor);

// input.json: read once when the profiles start, written by save_profiles.
struct LegacyMigration {
  std::array<bool, 4> keyboardPorts{};
  std::array<std::optional<ControllerIdentity>, 4> portControllers;
};
bool load_profiles(const std::filesystem::path& folder);
bool save_profiles();
// What the migration of older controller files did in this run.
const std::optional<LegacyMigration>& legacy_migration();

namespace detail {
// Once per process; loads input.json when zezedo's start-up record names
// a configuration folder.
void initialize_profiles();
// Moves whenever profiles, the port assignment or the control registry change.
uint64_t profile_generation();
std::shared_ptr<const binding::BindingSet> resolve_port(uint32_t port);
std::shared_ptr<const binding::BindingSet> resolve_controller(uint64_t source);
void add_legacy_controller(Profile profile);
// Back to a fresh process's profiles, ports and identities (not the
// control registry); for tests.
void reset_profiles();
}  // namespace detail

}  // namespace zezedo::pad
