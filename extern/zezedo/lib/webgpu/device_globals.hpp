#pragma once
// The device objects the frame pipeline works with. The device set-up stand-in
// fills them; the real set-up owns them when it lands.
#include "webgpu/webgpu.h"

namespace zezedo::webgpu {

extern wgpu::Instance g_instance;
extern wgpu::Device g_device;
extern wgpu::Queue g_queue;
extern wgpu::BackendType g_backendType;

}  // namespace zezedo::webgpu
