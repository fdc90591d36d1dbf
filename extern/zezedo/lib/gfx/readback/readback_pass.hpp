#pragma once
// The GPU side of readback: a compute pass packs EFB copies back into GX
// texture bytes, another gathers EFB peeks into 32-bit words, and a colour
// capture is a plain texture-to-buffer copy. Results land in staging
// buffers from a small pool, mapped after the frame's submission; the map
// callback publishes the job's packet. Nothing here waits on the GPU.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "webgpu/webgpu.h"
#include "zezedo/lib/gfx/frame/frame_packet.hpp"
#include "zezedo/lib/gfx/sink/readback_streams.hpp"

namespace zezedo::gfx::readback {

// Tightly packed rows of width * 4 bytes from rows sourceStride apart,
// optionally exchanging the first and third byte of every pixel.
void copy_color_rows(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
                     uint32_t sourceStride, bool swapRedBlue);
void copy_bgra_to_rgba(uint8_t* destination, const uint8_t* source, size_t pixelCount);

namespace gpu {

constexpr uint64_t PoolLimit = 0x1000000;
constexpr uint32_t WorkgroupSize = 64;
constexpr uint32_t MaxGroupsPerDimension = 65535;

void initialize();
void shutdown();

// On the render worker, for a readback operation of the frame.
void encode_job(const wgpu::CommandEncoder& encoder, gfx::detail::FramePacket& packet, const std::shared_ptr<Job>& job);

// 256 up to 256 bytes, else the next power of two.
uint64_t size_class(uint64_t bytes);
// A pooled staging buffer of that class, or a new one.
wgpu::Buffer acquire_buffer(uint64_t sizeClass);
void release_buffer(wgpu::Buffer buffer, uint64_t sizeClass);
uint64_t pooled_bytes();

// Workgroups for a number of words: x up to 65535, the rest in y.
struct Dispatch {
  uint32_t x = 1, y = 1;
};
Dispatch dispatch_for(uint32_t words);

// The two compute shaders, as the pipelines are built from them.
std::string copy_pack_source();
std::string efb_gather_source();

}  // namespace gpu
}  // namespace zezedo::gfx::readback
