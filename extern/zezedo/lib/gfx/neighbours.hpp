#pragma once
// What the device set-up and the EFB state call in the parts of the frame
// pipeline that are not built yet: presentation targets and the pipelines
// draws refer to. neighbours_stand_in.cpp holds the least of each, logging
// once what it does not do.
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

// Sets the pipeline a draw refers to by its pipeline-cache key; false while
// it is still being built.
bool bind_pipeline(uint64_t pipeline, const wgpu::RenderPassEncoder& pass);

namespace stand_in {
// Until the pipeline cache lands, whoever builds pipelines says so here.
void put_pipeline(uint64_t key, const wgpu::RenderPipeline& pipeline);
// Forgets them all before the device goes.
void drop_pipelines();
}  // namespace stand_in

}  // namespace zezedo::gfx

