/*
 * Keeps numbered sets of named, typed values in one process-wide registry. Setters build a Value
 * and pass it to store, getters read through with, and both look the set up by find. The
 * registry's lock covers only the id table and is released before a set's own lock is taken, so a
 * callback running under a set's lock does not block work on other sets. Sets are shared_ptrs, so
 * one destroyed by another thread lives on until the calls already using it return.
 */
#include "platform/sdl/properties.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sdl/init.h"

namespace sdl3 {
namespace {

// Only the member that matches `type` means anything. A fresh Value has PROPERTY_TYPE_INVALID,
// which store takes as a request to remove the name.
struct Value {
  PropertyType type = PROPERTY_TYPE_INVALID;
  void* pointer = nullptr;
  std::string string;
  Sint64 number = 0;
  float real = 0;
  bool boolean = false;
  CleanupPropertyCallback cleanup = nullptr;
  void* cleanupData = nullptr;
};

struct Set {
  std::recursive_mutex lock;  // LockProperties holds it across calls
  // Being a map, it enumerates in name order, and adding other names does not move a stored string
  // that GetStringProperty has handed out.
  std::map<std::string, Value> values;
};

struct Registry {
  std::mutex lock;
  std::unordered_map<PropertiesID, std::shared_ptr<Set>> sets;
  // Starts at 1 because 0 means no set.
  PropertiesID next = 1;
  PropertiesID global = 0;
};

Registry& registry() {
  static Registry* r = new Registry;  // outlives static destructors that may still use it
  return *r;
}

std::shared_ptr<Set> find(PropertiesID props) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.sets.find(props);
  return it == r.sets.end() ? nullptr : it->second;
}

void release(Value& v) {
  // Resetting the value afterwards keeps a second release from running the cleanup again.
  if (v.type == PROPERTY_TYPE_POINTER && v.cleanup) v.cleanup(v.cleanupData, v.pointer);
  v = Value{};
}

// Takes `v` over even when it fails: with a bad name or set its cleanup runs at once, so the
// caller must not free the pointer as well. Removing a name that is not there succeeds.
bool store(PropertiesID props, const char* name, Value v) {
  if (!name || !*name) {
    release(v);
    return SetError("Parameter 'name' is invalid");
  }
  std::shared_ptr<Set> s = find(props);
  if (!s) {
    release(v);
    return SetError("Parameter 'props' is invalid");
  }
  std::lock_guard<std::recursive_mutex> g(s->lock);
  auto it = s->values.find(name);
  if (it != s->values.end()) {
    // The old value's cleanup runs before the new value takes its place.
    release(it->second);
    if (v.type == PROPERTY_TYPE_INVALID) {
      s->values.erase(it);
      return true;
    }
    it->second = std::move(v);
  } else if (v.type != PROPERTY_TYPE_INVALID) {
    s->values.emplace(name, std::move(v));
  }
  return true;
}

// Runs `fn` on the named value under the set's lock; false when absent.
template <typename Fn>
bool with(PropertiesID props, const char* name, Fn fn) {
  if (!name) return false;
  std::shared_ptr<Set> s = find(props);
  if (!s) return false;
  std::lock_guard<std::recursive_mutex> g(s->lock);
  auto it = s->values.find(name);
  if (it == s->values.end()) return false;
  fn(it->second);
  return true;
}

}  // namespace

PropertiesID GetGlobalProperties() {
  Registry& r = registry();
  {
    // This lock has to end before CreateProperties, which takes the same non-recursive mutex and
    // would otherwise deadlock.
    std::lock_guard<std::mutex> g(r.lock);
    if (r.global) return r.global;
  }
  PropertiesID id = CreateProperties();
  std::lock_guard<std::mutex> g(r.lock);
  // Another thread may have set the global id in between; checking again makes both return the
  // same one.
  if (!r.global) r.global = id;
  return r.global;
}

PropertiesID CreateProperties() {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  // Destroying a set does not give its id back, so a stale id does not find a newer set.
  PropertiesID id = r.next++;
  r.sets.emplace(id, std::make_shared<Set>());
  return id;
}

bool CopyProperties(PropertiesID src, PropertiesID dst) {
  std::shared_ptr<Set> from = find(src), to = find(dst);
  if (!from) return SetError("Parameter 'src' is invalid");
  if (!to) return SetError("Parameter 'dst' is invalid");
  // The values are gathered first so that the source's lock is free before store locks the target;
  // two threads copying in opposite directions cannot block each other. Names already in the
  // target are overwritten, its others stay.
  std::vector<std::pair<std::string, Value>> copies;
  {
    std::lock_guard<std::recursive_mutex> g(from->lock);
    for (const auto& [name, v] : from->values) {
      // A pointer with a cleanup belongs to its set alone.
      if (v.type == PROPERTY_TYPE_POINTER && v.cleanup) continue;
      copies.emplace_back(name, v);
    }
  }
  for (auto& [name, v] : copies) store(dst, name.c_str(), std::move(v));
  return true;
}

bool LockProperties(PropertiesID props) {
  std::shared_ptr<Set> s = find(props);
  if (!s) return SetError("Parameter 'props' is invalid");
  // Stays held after the return. The same thread must call UnlockProperties once for each lock,
  // and may use the set meanwhile because the mutex is recursive.
  s->lock.lock();
  return true;
}

void UnlockProperties(PropertiesID props) {
  if (std::shared_ptr<Set> s = find(props)) s->lock.unlock();
}

void DestroyProperties(PropertiesID props) {
  std::shared_ptr<Set> s;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.sets.find(props);
    if (it == r.sets.end()) return;
    // The set leaves the registry first, so no new call can find it, and the cleanups then run
    // without the registry's lock. Destroying the global set also clears its id, and the next
    // GetGlobalProperties makes a new one.
    s = std::move(it->second);
    r.sets.erase(it);
    if (r.global == props) r.global = 0;
  }
  std::lock_guard<std::recursive_mutex> g(s->lock);
  for (auto& [name, v] : s->values) release(v);
  s->values.clear();
}

bool SetPointerPropertyWithCleanup(PropertiesID props, const char* name, void* value, CleanupPropertyCallback cleanup,
                                   void* userdata) {
  Value v;
  // A null value leaves the type invalid, so the name is cleared and the cleanup passed along is
  // neither kept nor called.
  if (value) {
    v.type = PROPERTY_TYPE_POINTER;
    v.pointer = value;
    v.cleanup = cleanup;
    v.cleanupData = userdata;
  }
  return store(props, name, std::move(v));
}

bool SetPointerProperty(PropertiesID props, const char* name, void* value) {
  return SetPointerPropertyWithCleanup(props, name, value, nullptr, nullptr);
}

bool SetStringProperty(PropertiesID props, const char* name, const char* value) {
  Value v;
  // Null clears the name, while an empty string is stored as a value.
  if (value) {
    v.type = PROPERTY_TYPE_STRING;
    v.string = value;
  }
  return store(props, name, std::move(v));
}

bool SetNumberProperty(PropertiesID props, const char* name, Sint64 value) {
  Value v;
  v.type = PROPERTY_TYPE_NUMBER;
  v.number = value;
  return store(props, name, std::move(v));
}

bool SetFloatProperty(PropertiesID props, const char* name, float value) {
  Value v;
  v.type = PROPERTY_TYPE_FLOAT;
  v.real = value;
  return store(props, name, std::move(v));
}

bool SetBooleanProperty(PropertiesID props, const char* name, bool value) {
  Value v;
  v.type = PROPERTY_TYPE_BOOLEAN;
  v.boolean = value;
  return store(props, name, std::move(v));
}

bool HasProperty(PropertiesID props, const char* name) { return GetPropertyType(props, name) != PROPERTY_TYPE_INVALID; }

PropertyType GetPropertyType(PropertiesID props, const char* name) {
  PropertyType t = PROPERTY_TYPE_INVALID;
  with(props, name, [&](const Value& v) { t = v.type; });
  return t;
}

void* GetPointerProperty(PropertiesID props, const char* name, void* defaultValue) {
  void* out = defaultValue;
  with(props, name, [&](const Value& v) {
    // Pointers and strings are not converted: a value of another type gives the default.
    if (v.type == PROPERTY_TYPE_POINTER) out = v.pointer;
  });
  return out;
}

const char* GetStringProperty(PropertiesID props, const char* name, const char* defaultValue) {
  const char* out = defaultValue;
  with(props, name, [&](const Value& v) {
    // Points into the stored value and is used after the lock is gone; where other threads may
    // change the property, hold LockProperties around the call and the use.
    if (v.type == PROPERTY_TYPE_STRING) out = v.string.c_str();
  });
  return out;
}

Sint64 GetNumberProperty(PropertiesID props, const char* name, Sint64 defaultValue) {
  Sint64 out = defaultValue;
  with(props, name, [&](const Value& v) {
    if (v.type == PROPERTY_TYPE_NUMBER) out = v.number;
    if (v.type == PROPERTY_TYPE_FLOAT) out = Sint64(v.real);
    if (v.type == PROPERTY_TYPE_BOOLEAN) out = v.boolean;
    // Base 0 follows the prefix: "0x10" gives 16 and "010" gives 8. Text that is no number gives
    // 0, not the default.
    if (v.type == PROPERTY_TYPE_STRING) out = std::strtoll(v.string.c_str(), nullptr, 0);
  });
  return out;
}

float GetFloatProperty(PropertiesID props, const char* name, float defaultValue) {
  float out = defaultValue;
  with(props, name, [&](const Value& v) {
    if (v.type == PROPERTY_TYPE_FLOAT) out = v.real;
    if (v.type == PROPERTY_TYPE_NUMBER) out = float(v.number);
    if (v.type == PROPERTY_TYPE_BOOLEAN) out = v.boolean ? 1.0f : 0.0f;
    if (v.type == PROPERTY_TYPE_STRING) out = std::strtof(v.string.c_str(), nullptr);
  });
  return out;
}

bool GetBooleanProperty(PropertiesID props, const char* name, bool defaultValue) {
  bool out = defaultValue;
  with(props, name, [&](const Value& v) {
    if (v.type == PROPERTY_TYPE_BOOLEAN) out = v.boolean;
    if (v.type == PROPERTY_TYPE_NUMBER) out = v.number != 0;
    if (v.type == PROPERTY_TYPE_FLOAT) out = v.real != 0;
    // Just these two spellings are true; "TRUE" or "yes" gives false, not the default.
    if (v.type == PROPERTY_TYPE_STRING) out = v.string == "true" || v.string == "1";
  });
  return out;
}

bool ClearProperty(PropertiesID props, const char* name) { return store(props, name, Value{}); }

bool EnumerateProperties(PropertiesID props, EnumeratePropertiesCallback callback, void* userdata) {
  std::shared_ptr<Set> s = find(props);
  if (!s) return SetError("Parameter 'props' is invalid");
  if (!callback) return SetError("Parameter 'callback' is invalid");
  std::lock_guard<std::recursive_mutex> g(s->lock);
  // The names are copied first, so the callback may add or clear properties without upsetting the
  // loop. A name cleared on the way is still reported.
  std::vector<std::string> names;
  for (const auto& [name, v] : s->values) names.push_back(name);
  for (const std::string& n : names) callback(userdata, props, n.c_str());
  return true;
}

}  // namespace sdl3
