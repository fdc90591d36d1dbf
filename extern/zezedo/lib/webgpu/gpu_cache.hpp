#pragma once
// The GPU blob cache: what the device compiles (on our GL back end, linked
// program binaries) kept in "dawn_cache.db" in the cache folder, keyed by
// XXH128 of the device's key bytes, zstd-compressed when that saves space.
#include <cstddef>

namespace zezedo::webgpu {

// The device's load callback: the stored size, copying only when `value`
// is given with exactly that size; 0 on a miss or any failure.
size_t load_from_cache(const void* key, size_t keySize, void* value, size_t valueSize, void* userdata);
void store_to_cache(const void* key, size_t keySize, const void* value, size_t valueSize, void* userdata);
// Deletes every blob not loaded or stored in this run; once per run, after
// the start-up pipelines are built.
void cache_prune();
// Closes the database; called after the device and instance are gone.
void cache_shutdown();

}  // namespace zezedo::webgpu
