#pragma once
// What the device set-up and the EFB state call in the parts of the frame
// pipeline that are not built yet: the pipelines draws refer to.
// neighbours_stand_in.cpp holds the least of it, logging once what it does
// not do.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "gfx/render_target_layout.hpp"
#include "webgpu/webgpu.h"
#include "zezedo/zezedo.h"

namespace zezedo::gfx {

// Sets the pipeline a draw refers to by its pipeline-cache key; false while
// it is still being built.
bool bind_pipeline(uint64_t pipeline, const wgpu::RenderPassEncoder& pass);

namespace stand_in {
// Until the pipeline cache lands, whoever builds pipelines says so here.
void put_pipeline(uint64_t key, const wgpu::RenderPipeline& pipeline);
// The pipeline put under the key, or none.
wgpu::RenderPipeline find_pipeline(uint64_t key);
// Forgets them all before the device goes.
void drop_pipelines();
}  // namespace stand_in

}  // namespace zezedo::gfx

