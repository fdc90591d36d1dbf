#pragma once
// What the device set-up and the EFB state call in the parts of the frame
// pipeline that are not built yet: presentation targets, frame
// synchronisation, the frame index and the scene layout.
// neighbours_stand_in.cpp holds the least of each, logging once what it
// does not do.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "gfx/render_target_layout.hpp"
#include "webgpu/webgpu.h"
#include "zezedo/zezedo.h"

namespace zezedo::gfx::present {

// A present target as the EFB size rule sees it: whether one exists, and
// the window size recorded for it.
struct TargetSnapshot {
  bool hasTarget = false;
  ZezedoWindowSize size{};
};

using TargetHandle = uint64_t;
TargetHandle xfb_target();
TargetSnapshot snapshot(TargetHandle target, bool wantSize);

bool bind_xfb_surface(const wgpu::Surface& surface, const ZezedoSurfaceDesc& desc);
void set_vsync(bool enabled);
void shutdown();

// The shell's side: a replaced start-up surface, whether the window's
// target can take a frame, and dropping its surfaces when hidden.
bool replace_surface(const ZezedoSurfaceDesc& desc);
bool window_target_ready();
void release_window_surfaces(const char* reason);

}  // namespace zezedo::gfx::present

namespace zezedo::gfx {

// Waits until the GPU has finished everything submitted.
void gpu_synchronize();
RenderTargetLayout scene_render_target_layout();
// Index of the frame being recorded.
uint32_t current_frame();
// Sets the pipeline a draw refers to by its pipeline-cache key; false while
// it is still being built.
bool bind_pipeline(uint64_t pipeline, const wgpu::RenderPassEncoder& pass);

namespace stand_in {
// Until the frame lifecycle and the pipeline cache land, whoever drives
// frames and builds pipelines says so here.
void set_current_frame(uint32_t frame);
void put_pipeline(uint64_t key, const wgpu::RenderPipeline& pipeline);
}  // namespace stand_in

}  // namespace zezedo::gfx

