#pragma once
// What the recorder's files share: the open pass, continuation passes, the
// clear draw and the XFB pictures. Recording thread only.
#include <cstdint>

#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gfx/record/recorder.hpp"

namespace zezedo::gfx::detail {

inline constexpr Module RecorderLog{"zezedo::gfx"};
inline constexpr uint32_t NoPass = 0xFFFFFFFF;
inline constexpr uint32_t GX_PF_RGBA6_Z24 = 1;

// The open pass of the frame being recorded, or null.
RenderPass* open_pass();
// Records the recorder's viewport and scissor, without the change test.
void restore_state();
// Whether the pass wrote anything to its targets: draws or clears.
bool has_output(const RenderPass& p);
// Continuations of the sealed pass at `sealed`, appended and made current.
void resume_pass_loading(uint32_t sealed);
void resume_pass_after_copy(uint32_t sealed, const ClipRect& rect, bool clearColor, bool clearAlpha, bool clearDepth,
                            const gx::Vec4& color, float depth);
// Seals the open pass, queues it and opens a loading continuation.
void seal_and_resume();

// The XFB picture per guest address, kept across frames.
struct XfbState {
  webgpu::TextureWithSampler xfb, otherXfb;
  uint32_t address = 0, otherAddress = 0;
  ClipRect lastRect{};
  int32_t lastLine = 0;
};
XfbState& xfb_state();

// Per-frame-slot pools, and the offscreen targets; all emptied at shutdown.
void reset_pools(uint64_t slot);
void reset_present_pool(uint64_t slot);
void advance_offscreen_cache();
void shutdown_offscreen();
void shutdown_ops();
namespace testing {
uint64_t pooled_snapshots();
}

}  // namespace zezedo::gfx::detail
