#pragma once
// How large the EFB render targets are: the size rule over the surface, the
// game's configured frame buffer, the internal-resolution scale, a display
// aspect and aspect fit; and the state applied to the frame being recorded.
#include "zezedo/lib/gfx/pipeline_cache/pipeline_cache.hpp"
#include "zezedo/lib/gfx/present/present.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"
#include "zezedo/render_target_layout.hpp"
#include "zezedo/zezedo.h"

namespace zezedo::gfx::efb {

struct State {
  ZezedoWindowSize size{};
  webgpu::TextureWithSampler frameBuffer;
  webgpu::TextureWithSampler frameBufferResolved;
  webgpu::TextureWithSampler depthBuffer;
  webgpu::TextureWithSampler normalBuffer;
  RenderTargetLayout layout;
  present::TargetSnapshot xfbTarget;
};

void initialize(const ZezedoSurfaceDesc& desc);
void shutdown();
void set_display_size(uint32_t width, uint32_t height, float scale);
bool set_scale(float scale);
bool set_display_aspect(float aspect);
bool set_aspect_fit(bool fit);

// The pure rule: the EFB size for a surface and the game's configured size.
ZezedoWindowSize calculate_size(const ZezedoWindowSize& surface, uint32_t configuredWidth, uint32_t configuredHeight,
                                float scale, bool aspectFit, float displayAspect);
// The rule over a given surface with the current settings.
ZezedoWindowSize resolve_size(const ZezedoWindowSize& surface);
ZezedoWindowSize pending_size();
ZezedoWindowSize applied_size();
State capture_state();
// Resizes the EFB to the pending size; with apply, the result becomes the
// applied state.
State prepare_frame(bool apply);
State applied_state();

}  // namespace zezedo::gfx::efb

bool operator==(const ZezedoWindowSize& a, const ZezedoWindowSize& b);
