#pragma once
// What the device set-up and the EFB state call in the parts of the frame
// pipeline that are not built yet: the render worker, frame statistics,
// frame synchronisation, the GPU blob cache, the console's configured frame-buffer
// size and the scene layout. neighbours_stand_in.cpp holds the least of
// each, logging once what it does not do.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "gfx/render_target_layout.hpp"
#include "webgpu/webgpu.h"
#include "zezedo/zezedo.h"

namespace zezedo::gfx::render_worker {

// Runs fn on the render worker and returns once it has run.
void run(const std::function<void()>& fn);
// Queues fn behind the work already given to the worker.
void enqueue_work(std::function<void()> fn);
bool is_worker_thread();

}  // namespace zezedo::gfx::render_worker

namespace zezedo::gfx {

// The frame statistics' step after the frame's XFB present.
void after_present();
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

namespace zezedo::webgpu {

size_t load_from_cache(const void* key, size_t keySize, void* value, size_t valueSize);
void store_to_cache(const void* key, size_t keySize, const void* value, size_t valueSize);
void cache_shutdown();

}  // namespace zezedo::webgpu

