#pragma once
// Draw types and encoder-task types registered by code outside the GX
// pipeline. Handles carry the entry's generation in the upper 32 bits and its
// slot in the lower 32; 0 is never a handle, and a slot's handle changes each
// time it is reused.
#include <cstdint>
#include <optional>

#include "webgpu/webgpu.h"
#include "zezedo/frame.hpp"
#include "zezedo/render_target_layout.hpp"

namespace zezedo::gfx {

struct EncoderTaskContext {
  wgpu::Device device;
  wgpu::Queue queue;
  wgpu::Buffer vertexBuffer, indexBuffer, uniformBuffer, storageBuffer;
};

struct EncoderTaskCompletionContext {
  wgpu::Device device;
  wgpu::Queue queue;
};

using EncoderTaskCallback = void (*)(const EncoderTaskContext& context, const wgpu::CommandEncoder& encoder,
                                     const void* payload, uint64_t size, void* userData);
using EncoderTaskCompletionCallback = void (*)(const EncoderTaskCompletionContext& context, const void* payload,
                                               uint64_t size, void* userData);

struct EncoderTaskDescriptor {
  const char* name = nullptr;
  EncoderTaskCallback encode = nullptr;
  void* userData = nullptr;
  EncoderTaskCompletionCallback complete = nullptr;
};

uint64_t register_encoder_task_type(const EncoderTaskDescriptor& descriptor);
void unregister_encoder_task_type(uint64_t handle);

namespace detail {

struct FoundDrawType {
  DrawCallback draw;
  void* userData;
};
struct FoundEncoderTaskType {
  EncoderTaskCallback encode;
  void* userData;
  EncoderTaskCompletionCallback complete;
};

std::optional<FoundDrawType> find_runtime_draw_type(uint64_t handle);
std::optional<FoundEncoderTaskType> find_runtime_encoder_task_type(uint64_t handle);
// Both registries emptied: every earlier handle is dead afterwards.
void clear_runtime_types();

}  // namespace detail
}  // namespace zezedo::gfx
