/*
 * Keeps two registries, one of draw callbacks and one of encoder-task callbacks, and hands out
 * 64-bit handles to their entries. Registering fills a slot, the find functions in detail turn a
 * handle back into its callbacks, and unregistering clears the slot and raises its generation,
 * which kills the old handle. One mutex guards both registries; the Registry template does no
 * locking itself.
 */
#include "zezedo/lib/gfx/frame/custom_types.hpp"

#include <mutex>
#include <string>
#include <vector>

#include "zezedo/lib/core/logging.hpp"

namespace zezedo::gfx {
namespace {

constexpr Module Log{"zezedo::gfx"};

struct RuntimeDrawType {
  std::string name;
  DrawCallback draw = nullptr;
  void* userData = nullptr;
  // Starts at 1 so that the first handle of slot 0 is 0x100000000 and not 0.
  uint32_t generation = 1;

  bool live() const { return draw != nullptr; }
  void clear() {
    name.clear();
    draw = nullptr;
    userData = nullptr;
  }
};

struct RuntimeEncoderTaskType {
  std::string name;
  EncoderTaskCallback encode = nullptr;
  void* userData = nullptr;
  EncoderTaskCompletionCallback complete = nullptr;
  uint32_t generation = 1;

  bool live() const { return encode != nullptr; }
  void clear() {
    name.clear();
    encode = nullptr;
    userData = nullptr;
    complete = nullptr;
  }
};

// Entries are never removed, only cleared; freed slots are reused last
// freed first.
template <typename Entry>
struct Registry {
  std::vector<Entry> entries;
  std::vector<uint32_t> freeSlots;

  uint64_t add(Entry fill) {
    uint32_t slot;
    if (freeSlots.empty()) {
      slot = uint32_t(entries.size());
      entries.emplace_back();
    } else {
      slot = freeSlots.back();
      freeSlots.pop_back();
    }
    Entry& entry = entries[slot];
    // fill arrives with the default generation 1 and has to take over the slot's count, or a
    // reused slot would repeat an old handle. Slot 2 after one removal gives 0x200000002.
    fill.generation = entry.generation;
    entry = std::move(fill);
    return (uint64_t(entry.generation) << 32) | slot;
  }

  // The result points into the vector, so a later add may leave it dangling; use it only while the
  // mutex is held.
  Entry* find(uint64_t handle) {
    if (handle == 0) return nullptr;
    const uint32_t slot = uint32_t(handle);
    if (slot >= entries.size()) return nullptr;
    Entry& entry = entries[slot];
    if (entry.generation != uint32_t(handle >> 32) || !entry.live()) return nullptr;
    return &entry;
  }

  void remove(uint64_t handle) {
    Entry* entry = find(handle);
    if (!entry) return;
    entry->clear();
    // A second remove with the same handle now fails in find, so the slot cannot enter freeSlots
    // twice.
    entry->generation += 1;
    freeSlots.push_back(uint32_t(handle));
  }

  void clear() {
    entries.clear();
    freeSlots.clear();
  }
};

std::mutex g_runtimeTypeMutex;
Registry<RuntimeDrawType> g_runtimeDrawTypes;
Registry<RuntimeEncoderTaskType> g_runtimeEncoderTaskTypes;

}  // namespace

uint64_t register_draw_type(const DrawTypeDescriptor& descriptor) {
  // Without a callback the entry would not count as live, and find could not return it.
  if (!descriptor.draw) {
    Log.warn("register_draw_type: draw callback is null");
    return 0;
  }
  std::lock_guard lock(g_runtimeTypeMutex);
  // A null name becomes an empty string, as std::string cannot be built from a null pointer.
  return g_runtimeDrawTypes.add({descriptor.name ? descriptor.name : "", descriptor.draw, descriptor.userData});
}

void unregister_draw_type(uint64_t handle) {
  std::lock_guard lock(g_runtimeTypeMutex);
  g_runtimeDrawTypes.remove(handle);
}

uint64_t register_encoder_task_type(const EncoderTaskDescriptor& descriptor) {
  if (!descriptor.encode) {
    Log.warn("register_encoder_task_type: callback is null");
    return 0;
  }
  std::lock_guard lock(g_runtimeTypeMutex);
  return g_runtimeEncoderTaskTypes.add(
      {descriptor.name ? descriptor.name : "", descriptor.encode, descriptor.userData, descriptor.complete});
}

void unregister_encoder_task_type(uint64_t handle) {
  std::lock_guard lock(g_runtimeTypeMutex);
  g_runtimeEncoderTaskTypes.remove(handle);
}

namespace detail {

std::optional<FoundDrawType> find_runtime_draw_type(uint64_t handle) {
  std::lock_guard lock(g_runtimeTypeMutex);
  // The fields are copied out under the lock, so the result does not depend on the entry
  // afterwards.
  if (const RuntimeDrawType* entry = g_runtimeDrawTypes.find(handle)) return FoundDrawType{entry->draw, entry->userData};
  return std::nullopt;
}

std::optional<FoundEncoderTaskType> find_runtime_encoder_task_type(uint64_t handle) {
  std::lock_guard lock(g_runtimeTypeMutex);
  if (const RuntimeEncoderTaskType* entry = g_runtimeEncoderTaskTypes.find(handle))
    return FoundEncoderTaskType{entry->encode, entry->userData, entry->complete};
  return std::nullopt;
}

void clear_runtime_types() {
  std::lock_guard lock(g_runtimeTypeMutex);
  g_runtimeDrawTypes.clear();
  g_runtimeEncoderTaskTypes.clear();
}

}  // namespace detail
}  // namespace zezedo::gfx
