#pragma once
// The least of the WebGPU device the shell needs until the device set-up
// lands: an instance, the primary surface, an adapter of the asked-for back
// end and a device. It negotiates no limits or features, keeps no caches
// and configures no surface; frames are not recorded or presented.
#include "webgpu/webgpu.h"
#include "zezedo/zezedo.h"

namespace zezedo::gpu {

// Tries one back end; false leaves no device behind.
bool initialize(ZezedoBackend backend, bool allowCpuAdapter);
void shutdown();
bool has_device();
ZezedoBackend backend();
// Replaces the primary surface; headless has none.
bool replace_surface(const ZezedoSurfaceDesc& desc);
// Whether the window's present target can take a frame.
bool window_target_ready();
void release_window_surfaces(const char* reason);

}  // namespace zezedo::gpu
