/*
 * Keeps the player's changes to input bindings apart from the defaults and merges the two on
 * demand. Edits look up or make a profile through get, are checked, and are stored by control name
 * with their sources zeroed. resolve_port and resolve_controller go the other way: append lays the
 * profile's lists over the defaults and fills in live source ids, control ids and stick dead
 * zones. Everything works on the one ProfileStore, whose generation number is raised on changes so
 * that whoever holds a built set can tell it is stale.
 */
#include <algorithm>
#include <cmath>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/input/gamepad.hpp"
#include "zezedo/lib/input/names.hpp"
#include "zezedo/lib/input/pad/controls.hpp"
#include "zezedo/lib/input/pad/ports.hpp"
#include "zezedo/lib/input/pad/profiles_internal.hpp"
#include "zezedo/lib/input/router.hpp"

namespace zezedo::pad {

using binding::Binding;
using binding::PhysicalInput;
using detail::BindingMap;
using detail::get;
using detail::store;

namespace detail {

ProfileStore& store() {
  static ProfileStore s;
  return s;
}

// Only a starting value: get overwrites it when a new profile copies the settings of an earlier
// controller of the same model.
bool emulates_triggers(const ControllerIdentity& identity) {
  return !is_gamecube_adapter(identity) && identity.pid != kNsoGameCubeProduct;
}

Profile new_profile(const ControllerIdentity* identity) {
  Profile p;
  if (identity) {
    p.identity = *identity;
    p.settings.emulateTriggers = emulates_triggers(*identity);
  }
  return p;
}

// The pointer leads into the store, so callers edit the profile in place and must raise the
// generation themselves. Looking up a controller is not a pure read: it may reorder the list or
// add a profile to it.
Profile* get(ProfileTarget target) {
  ProfileStore& s = store();
  if (target.kind == ProfileTarget::Keyboard) return target.source <= 3 ? &s.keyboards[target.source] : nullptr;
  std::optional<ControllerIdentity> actual = controller_identity(target.source);
  if (!actual) return nullptr;
  // Must run before the adapter port is worked out below, which reads the assigned array.
  assign();
  if (is_gamecube_adapter(*actual)) {
    // An adapter that holds none of the four ports counts as port 0.
    uint32_t port = 0;
    for (uint32_t p = 0; p < 4; ++p)
      if (s.assigned[p] == target.source) port = p;
    actual->port = port;
  }
  // A score of 0 is no match, since a candidate must beat the starting bestScore. On equal scores
  // the earlier entry stays, which is the more recently used one.
  auto best = s.controllers.end();
  uint32_t bestScore = 0;
  for (auto it = s.controllers.begin(); it != s.controllers.end(); ++it) {
    const uint32_t score = match(it->identity, *actual);
    if (score > bestScore) {
      best = it;
      bestScore = score;
    }
  }
  if (best != s.controllers.end()) {
    // splice relinks the list node without moving the Profile, so pointers handed out earlier stay
    // valid.
    s.controllers.splice(s.controllers.begin(), s.controllers, best);
    return &s.controllers.front();
  }
  // A controller of a model seen before starts from that one's profile.
  Profile made = new_profile(&*actual);
  // The list runs from the most recently used, so the copy comes from the latest profile of that
  // model. For an adapter the port must agree too: port 2 does not inherit from port 1.
  for (const Profile& p : s.controllers) {
    if (p.identity.vid != actual->vid || p.identity.pid != actual->pid) continue;
    if (is_gamecube_adapter(*actual) && p.identity.port != actual->port) continue;
    made.settings = p.settings;
    made.bindings = p.bindings;
    break;
  }
  s.controllers.push_front(std::move(made));
  ++s.generation;
  return &s.controllers.front();
}

// Looks at the target's kind and not at its source, so it also works for targets that name no real
// device.
bool accepts(ProfileTarget target, const PhysicalInput& input) {
  const bool keyboard = target.kind == ProfileTarget::Keyboard;
  if (const auto* k = std::get_if<PhysicalInput::Key>(&input.data))
    return keyboard && k->scancode >= 1 && k->scancode <= 511;
  if (const auto* m = std::get_if<PhysicalInput::MouseButton>(&input.data))
    return keyboard && m->button >= 1 && m->button <= 32;
  if (const auto* b = std::get_if<PhysicalInput::GamepadButton>(&input.data)) return !keyboard && b->button <= 25;
  // Whatever is left is taken to be an axis; std::get throws if the variant holds anything else.
  const auto& a = std::get<PhysicalInput::GamepadAxis>(input.data);
  return !keyboard && a.axis <= 5 && uint32_t(a.direction) <= 2;
}

// Merges whole lists, not single bindings. If a control has two defaults and the profile lists one
// binding for it, the result has just that one; an empty profile list gives an entry with no
// bindings.
BindingMap effective(ProfileTarget target, const Profile& profile) {
  ProfileStore& s = store();
  std::vector<Binding> defaults;
  if (target.kind == ProfileTarget::Keyboard) {
    if (target.source <= 3) defaults = s.keyboardDefaults[target.source];
  } else {
    // The program's defaults replace the built-in ones of the controls they name.
    for (Binding& b : default_pad_bindings(target.source)) {
      // One program default for a control is enough to drop all the built-in ones for it.
      const bool replaced = std::any_of(s.controllerDefaults.begin(), s.controllerDefaults.end(),
                                        [&](const Binding& d) { return d.control == b.control; });
      if (!replaced) defaults.push_back(std::move(b));
    }
    defaults.insert(defaults.end(), s.controllerDefaults.begin(), s.controllerDefaults.end());
  }
  BindingMap map;
  // The map is keyed by name, so a default whose control is not registered has no key and is
  // dropped.
  for (Binding& b : defaults)
    if (const binding::ControlDescriptor* d = binding::describe_control(b.control))
      map[d->name].push_back(std::move(b));
  for (const auto& [name, list] : profile.bindings) map[name] = list;
  return map;
}

void initialize_profiles() {
  ProfileStore& s = store();
  if (s.loaded) return;
  // Set before the work below, so that a call that comes back here during the load returns at once
  // instead of recursing.
  s.loaded = true;
  install_port_hook();
  controls();
  if (g_config.configPath && *g_config.configPath) load_profiles(g_config.configPath);
}

// assign runs before the sum is read, so that a change of ports it finds already counts in the
// returned value.
uint64_t profile_generation() {
  initialize_profiles();
  assign();
  return store().generation + binding::control_generation();
}

// Goes to the back, as the least recently used: on an equal match score a profile further forward
// wins.
void add_legacy_controller(Profile profile) {
  store().controllers.push_back(std::move(profile));
  ++store().generation;
}

void reset_profiles() {
  ProfileStore& s = store();
  const uint64_t generation = s.generation;
  // This also clears loaded, so the next initialize_profiles loads again. A fresh store counts
  // from 1, which could equal a number somebody still holds; hence the old count is carried on.
  s = ProfileStore{};
  // Ports built for the old state must rebuild.
  s.generation = generation + 1;
  // Takes down the hook only if it is this module's own; another one stays in place.
  if (gamepad::resolve_ports == assign) gamepad::resolve_ports = nullptr;
}

}  // namespace detail

namespace {

bool finite(float v) { return std::isfinite(v); }
bool unit(float v) { return finite(v) && v >= 0 && v <= 1; }

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The trigger and its digital click never conflict.
bool trigger_and_click(std::string_view a, std::string_view b) {
  // Both names must share the prefix. "zezedo.pad.l" and "zezedo.pad.trigger_l" shorten to "l" and
  // "trigger_l" and match in either order; "l" with "trigger_r" does not.
  for (std::string_view prefix : {"zezedo.pad.", "zezedo.wpad.cl."}) {
    if (!starts_with(a, prefix) || !starts_with(b, prefix)) continue;
    a.remove_prefix(prefix.size());
    b.remove_prefix(prefix.size());
    auto pair = [&](std::string_view x, std::string_view y) { return (a == x && b == y) || (a == y && b == x); };
    return pair("l", "trigger_l") || pair("r", "trigger_r");
  }
  return false;
}

// Drops what the target does not take, then replaces the defaults of the
// controls the list names.
void set_defaults(std::vector<Binding>& defaults, std::vector<Binding> list, ProfileTarget target) {
  // Filtering comes first, so that a binding the target refuses cannot push out a default.
  std::erase_if(list, [&](const Binding& b) { return !detail::accepts(target, b.input); });
  std::erase_if(defaults, [&](const Binding& d) {
    return std::any_of(list.begin(), list.end(), [&](const Binding& b) { return b.control == d.control; });
  });
  defaults.insert(defaults.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
  ++store().generation;
}

bool is_stick_axis(const PhysicalInput& in, bool left) {
  const auto* a = std::get_if<PhysicalInput::GamepadAxis>(&in.data);
  return a && (left ? a->axis <= 1 : a->axis == 2 || a->axis == 3);
}

// Stored inputs carry source 0, so a profile outlives the ids of one connection; the live id is
// filled in here each time a set is built.
void set_source(PhysicalInput& in, ProfileTarget target) {
  if (std::holds_alternative<PhysicalInput::Key>(in.data))
    in.source = input::keyboard_source().id;
  else if (std::holds_alternative<PhysicalInput::MouseButton>(in.data))
    in.source = input::mouse_source().id;
  else
    // A keyboard profile names no controller: its gamepad inputs stay unmatched.
    in.source = target.kind == ProfileTarget::Controller ? target.source : 0;
}

void append(binding::BindingSet& set, ProfileTarget target) {
  const Profile* profile = get(target);
  if (!profile) return;
  BindingMap map = detail::effective(target, *profile);
  const ProfileSettings& settings = profile->settings;
  // Makes an analog trigger also press its digital click. If "zezedo.pad.l" has no binding and
  // "zezedo.pad.trigger_l" sits on an axis, "l" gets a copy of that axis binding that fires at
  // leftTriggerThreshold, by default 31151/32767 or about 0.95. A click with bindings of its own
  // keeps them, and triggers bound to buttons are not copied.
  if (target.kind == ProfileTarget::Controller && settings.emulateTriggers) {
    for (std::string prefix : {"zezedo.pad.", "zezedo.wpad.cl."})
      for (const char* side : {"l", "r"}) {
        auto digital = map.find(prefix + side);
        if (digital != map.end() && !digital->second.empty()) continue;
        auto analog = map.find(prefix + "trigger_" + side);
        if (analog == map.end()) continue;
        std::vector<Binding> copies;
        for (const Binding& b : analog->second)
          if (std::holds_alternative<PhysicalInput::GamepadAxis>(b.input.data)) {
            Binding c = b;
            c.threshold = side[0] == 'l' ? settings.leftTriggerThreshold : settings.rightTriggerThreshold;
            copies.push_back(std::move(c));
          }
        std::vector<Binding>& list = map[prefix + side];
        list.insert(list.end(), copies.begin(), copies.end());
      }
  }
  for (const auto& [name, list] : map) {
    // A profile may hold lists for controls that are not registered; they are passed over here but
    // stay in the profile.
    const uint64_t control = binding::find_control(name);
    if (control == 0) continue;
    for (Binding b : list) {
      if (!detail::accepts(target, b.input)) continue;
      set_source(b.input, target);
      for (binding::HeldInput& h : b.held) set_source(h.input, target);
      // The map key decides the control: the trigger copies made above still carry the id of the
      // analog control.
      b.control = control;
      // The profile's setting replaces the dead zone of the binding itself. Axes 4 and 5 belong to
      // neither stick and keep theirs.
      if (is_stick_axis(b.input, true)) b.deadZone = settings.useDeadzones ? settings.leftStickDeadZone : 0;
      if (is_stick_axis(b.input, false)) b.deadZone = settings.useDeadzones ? settings.rightStickDeadZone : 0;
      set.bindings.push_back(std::move(b));
    }
  }
}

}  // namespace

bool valid_settings(const ProfileSettings& s) {
  // Strictly below 1, as a dead zone of 1 would leave the stick no travel; the thresholds and
  // intensities may reach 1.
  auto deadZone = [](float v) { return finite(v) && v >= 0 && v < 1; };
  return s.wpadExtension <= 2 && deadZone(s.leftStickDeadZone) && deadZone(s.rightStickDeadZone) &&
         unit(s.leftTriggerThreshold) && unit(s.rightTriggerThreshold) && unit(s.rumbleIntensityLow) &&
         unit(s.rumbleIntensityHigh);
}

bool valid_binding(ProfileTarget target, const Binding& b) {
  if (!detail::accepts(target, b.input)) return false;
  if (!finite(b.scale) || !finite(b.deadZone) || b.deadZone < 0 || b.deadZone >= 1 || !unit(b.threshold)) return false;
  // Held inputs obey the same target rule, so a keyboard binding cannot require a gamepad button.
  return std::all_of(b.held.begin(), b.held.end(), [&](const binding::HeldInput& h) {
    return detail::accepts(target, h.input) && unit(h.threshold);
  });
}

std::string group(const binding::ControlDescriptor& d) {
  if (!d.group.empty()) return d.group;
  // The longer prefix must be tested first, or "zezedo.wpad.cl.a" would land in "zezedo.wpad".
  if (starts_with(d.name, "zezedo.wpad.cl.")) return "zezedo.wpad.cl";
  if (starts_with(d.name, "zezedo.wpad.")) return "zezedo.wpad";
  if (starts_with(d.name, "zezedo.pad.")) return "zezedo.pad";
  // "game.jump" gives "game"; a name without a dot is its own group, since substr then takes it
  // whole.
  return d.name.substr(0, d.name.find('.'));
}

Profile* profile(ProfileTarget target) {
  detail::initialize_profiles();
  return get(target);
}

// Reads the merged lists before append works on them, so sources and emulated trigger clicks are
// absent. An unknown control and an unbound one both give an empty list.
std::vector<Binding> bindings_for_control(ProfileTarget target, uint64_t control) {
  detail::initialize_profiles();
  const Profile* p = get(target);
  const binding::ControlDescriptor* d = binding::describe_control(control);
  if (!p || !d) return {};
  BindingMap map = detail::effective(target, *p);
  auto it = map.find(d->name);
  if (it == map.end()) return {};
  for (Binding& b : it->second) b.control = control;
  return it->second;
}

// Reads the finished set of the port instead, with live sources, the settings' dead zones and
// emulated clicks.
std::vector<Binding> bindings_for_control(uint32_t port, uint64_t control) {
  std::vector<Binding> out;
  const auto set = binding_set(port);
  if (!set) return out;
  for (const Binding& b : set->bindings)
    if (b.control == control) out.push_back(b);
  return out;
}

bool set_binding(ProfileTarget target, std::string_view name, std::vector<Binding> bindings) {
  detail::initialize_profiles();
  Profile* p = get(target);
  if (!p) return false;
  // All bindings are checked before anything is stored, so a refused call leaves the old list
  // whole. The name is not checked against the registry.
  for (const Binding& b : bindings)
    if (!valid_binding(target, b)) return false;
  for (Binding& b : bindings) {
    b.input.source = 0;
    for (binding::HeldInput& h : b.held) h.input.source = 0;
  }
  p->bindings[std::string(name)] = std::move(bindings);
  ++store().generation;
  return true;
}

bool set_binding(ProfileTarget target, uint64_t control, std::vector<Binding> bindings) {
  const binding::ControlDescriptor* d = binding::describe_control(control);
  return d && set_binding(target, d->name, std::move(bindings));
}

bool set_settings(ProfileTarget target, const ProfileSettings& settings) {
  detail::initialize_profiles();
  Profile* p = get(target);
  if (!p || !valid_settings(settings)) return false;
  p->settings = settings;
  ++store().generation;
  return true;
}

// Removes the profile's own lists so that the defaults show through again; the settings stay.
void reset_to_defaults(ProfileTarget target) {
  detail::initialize_profiles();
  Profile* p = get(target);
  if (!p) return;
  p->bindings.clear();
  ++store().generation;
}

void clear_bindings(ProfileTarget target) {
  detail::initialize_profiles();
  Profile* p = get(target);
  if (!p) return;
  // Leaves an empty list for every control that has an entry, which hides the defaults, unlike
  // reset_to_defaults. The loop walks a merged copy, so p->bindings may change under it.
  for (const auto& [name, list] : detail::effective(target, *p)) p->bindings[name].clear();
  ++store().generation;
}

void set_default_keyboard_bindings(uint32_t port, std::vector<Binding> bindings) {
  if (port > 3) return;
  set_defaults(store().keyboardDefaults[port], std::move(bindings), {ProfileTarget::Keyboard, port});
}

void set_default_controller_bindings(std::vector<Binding> bindings) {
  set_defaults(store().controllerDefaults, std::move(bindings), {ProfileTarget::Controller, 0});
}

// Defaults count as well as the player's own lists. Controls of other groups may share an input:
// one key can serve both a "zezedo.pad" and a "zezedo.wpad" control.
std::vector<uint64_t> find_conflicts(ProfileTarget target, uint64_t control, const PhysicalInput& input) {
  detail::initialize_profiles();
  const Profile* p = get(target);
  const binding::ControlDescriptor* self = binding::describe_control(control);
  if (!p || !self) return {};
  const std::string ownGroup = group(*self);
  std::vector<uint64_t> out;
  for (const auto& [name, list] : detail::effective(target, *p)) {
    const uint64_t other = binding::find_control(name);
    const binding::ControlDescriptor* d = binding::describe_control(other);
    if (!d || other == control || group(*d) != ownGroup || trigger_and_click(self->name, name)) continue;
    if (std::any_of(list.begin(), list.end(), [&](const Binding& b) { return binding::same_input(b.input, input); }))
      out.push_back(other);
  }
  return out;
}

bool rebind(ProfileTarget target, uint64_t control, Binding b, ConflictPolicy policy) {
  detail::initialize_profiles();
  // Everything is checked before the loop below takes the input away from other controls, so a
  // refused rebind changes nothing there.
  if (!valid_binding(target, b) || !get(target) || !binding::describe_control(control)) return false;
  if (policy == ConflictPolicy::Reassign)
    for (uint64_t c : find_conflicts(target, control, b.input)) {
      // The other control keeps its remaining bindings, now as the profile's own list, so it no
      // longer follows the defaults. If this was its sole binding it ends up unbound.
      std::vector<Binding> rest = bindings_for_control(target, c);
      std::erase_if(rest, [&](const Binding& x) { return binding::same_input(x.input, b.input); });
      set_binding(target, c, std::move(rest));
    }
  return set_binding(target, control, std::vector<Binding>{std::move(b)});
}

bool rebind(ProfileTarget target, uint64_t control, const PhysicalInput& input, ConflictPolicy policy) {
  Binding b;
  b.input = input;
  return rebind(target, control, std::move(b), policy);
}

namespace detail {

std::shared_ptr<const binding::BindingSet> resolve_port(uint32_t port) {
  auto set = std::make_shared<binding::BindingSet>();
  if (port <= 3) append(*set, {ProfileTarget::Keyboard, port});
  initialize_profiles();
  assign();
  // An assigned value of 0 means no controller. A port above 3 gets an empty set, not a null
  // pointer.
  if (port <= 3 && store().assigned[port]) append(*set, {ProfileTarget::Controller, store().assigned[port]});
  return set;
}

// Goes by the controller alone, whatever port it holds; a source that is not connected gives an
// empty set.
std::shared_ptr<const binding::BindingSet> resolve_controller(uint64_t source) {
  initialize_profiles();
  auto set = std::make_shared<binding::BindingSet>();
  append(*set, {ProfileTarget::Controller, source});
  return set;
}

}  // namespace detail
}  // namespace zezedo::pad
