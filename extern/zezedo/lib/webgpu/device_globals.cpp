/*
 * Defines the shared device handles, empty until device set-up fills them.
 */
#include "webgpu/device_globals.hpp"

namespace zezedo::webgpu {

wgpu::Instance g_instance;
wgpu::Device g_device;
wgpu::Queue g_queue;
wgpu::BackendType g_backendType = wgpu::BackendType::Undefined;

}  // namespace zezedo::webgpu
