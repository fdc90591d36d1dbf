#pragma once
// A frozen Dear ImGui frame as presentation carries it: empty until the
// ImGui integration freezes frames into it.
#include <memory>

#include "webgpu/webgpu.h"

namespace zezedo::imgui {

struct DrawData {
  const void* data = nullptr;
  std::shared_ptr<const void> impl;
  explicit operator bool() const { return data != nullptr; }
};

// Draws a frozen frame inside the presentation's ImGui pass.
void render(const wgpu::RenderPassEncoder& pass, const DrawData& data);

}  // namespace zezedo::imgui
