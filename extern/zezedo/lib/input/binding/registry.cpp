/*
 * Keeps the process's controls in a list with a name index beside it; an id is the list position
 * plus one, which leaves 0 free for no control.
 */
#include <deque>
#include <string>
#include <unordered_map>

#include "zezedo/lib/input/binding/bindings.hpp"

namespace zezedo::binding {
namespace {

struct Registry {
  std::deque<ControlDescriptor> controls;  // never moves an element
  std::unordered_map<std::string, uint64_t> ids;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

uint64_t register_control(const ControlDescriptor& descriptor) {
  if (descriptor.name.empty()) return 0;
  Registry& r = registry();
  // A known name gives its existing id back when the kind agrees, otherwise 0; the first
  // descriptor, group included, stays as it was.
  if (auto it = r.ids.find(descriptor.name); it != r.ids.end())
    return r.controls[it->second - 1].kind == descriptor.kind ? it->second : 0;
  r.controls.push_back(descriptor);
  const uint64_t id = r.controls.size();
  r.ids.emplace(descriptor.name, id);
  return id;
}

uint64_t find_control(std::string_view name) {
  Registry& r = registry();
  auto it = r.ids.find(std::string(name));
  return it == r.ids.end() ? 0 : it->second;
}

const ControlDescriptor* describe_control(uint64_t id) {
  Registry& r = registry();
  // Testing for 0 first keeps id - 1 from wrapping.
  return id >= 1 && id <= r.controls.size() ? &r.controls[id - 1] : nullptr;
}

uint64_t control_generation() { return registry().controls.size(); }

}  // namespace zezedo::binding
