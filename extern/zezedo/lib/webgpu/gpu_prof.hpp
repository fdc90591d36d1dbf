#pragma once
// GPU profiler hooks. This program profiles nothing on the GPU: every hook
// is empty and no pass gets timestamp writes.
#include "webgpu/webgpu.h"

namespace zezedo::webgpu::gpu_prof {

inline void initialize() {}
inline void shutdown() {}
inline void frame_begin() {}
inline void frame_end() {}
inline void after_submit() {}
inline const wgpu::PassTimestampWrites* pass_writes(const char* /*label*/) { return nullptr; }

struct Zone {
  explicit Zone(const char* /*name*/) {}
};

}  // namespace zezedo::webgpu::gpu_prof
