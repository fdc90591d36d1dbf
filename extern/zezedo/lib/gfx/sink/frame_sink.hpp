#pragma once
// What GX draws, copies, clears and readbacks hand to the frame being
// recorded. The calls are the frame pipeline's; they forward to the one
// FrameSink that is open: the frame pipeline's recorder, or a test's own.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zezedo/frame.hpp"
#include "zezedo/lib/gfx/texture/tex_palette_conv.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/render_target_layout.hpp"

namespace zezedo::gfx {

// Bytes in one of the frame's staging buffers; size 0 means nothing pushed.
struct Range {
  uint32_t offset = 0;
  uint32_t size = 0;
  bool operator==(const Range&) const = default;
};


enum class Buffer : uint8_t { Vertex, Index, Uniform, Storage };

struct ResolveArgs {
  TextureRef destination;
  ClipRect source;
  bool clearColor = false, clearAlpha = false, clearDepth = false;
  uint32_t format = 0;
  uint32_t pixelFormat = 0;
  std::array<float, 4> color{};
  float depth = 0;
  ClipRect region;  // width or height 0: the whole destination
  bool operator==(const ResolveArgs&) const = default;
};

struct DisplayCopyArgs {
  ClipRect source;
  bool clearColor = false, clearAlpha = false, clearDepth = false;
  int32_t firstLine = 0;
  uint32_t lines = 0;
  std::array<float, 4> color{};
  float depth = 0;
  bool operator==(const DisplayCopyArgs&) const = default;
};

struct ClearArgs {
  ClipRect rect;
  bool color = false, alpha = false, depth = false;
  std::array<float, 4> value{};
  float depthValue = 0;
  bool operator==(const ClearArgs&) const = default;
};

namespace readback {
struct Job;
}

}  // namespace zezedo::gfx

namespace zezedo::gx {

// The immediate block of every GX draw, as the generated shaders read it.
struct Immediate {
  uint32_t vtx_start = 0;
  uint32_t current_pnmtx = 0;
  uint32_t fog_range_base = 0;
  uint32_t depth_pass = 0;  // set for a draw's early depth pass only
  std::array<uint32_t, 12> array_start{};  // GX_VA_POS … GX_VA_TEX7
  bool operator==(const Immediate&) const = default;
};
static_assert(sizeof(Immediate) == 64);

// One recorded GX draw.
struct DrawData {
  uint64_t pipeline = 0;
  uint64_t bindGroups = 0;
  gfx::Range vertRange;
  gfx::Range idxRange;
  gfx::Range uniformRange;
  Immediate immediates;
  uint32_t vertexCount = 0;
  uint32_t indexCount = 0;
  uint32_t instanceCount = 1;
  uint32_t dstAlpha = 0xFFFFFFFF;
  bool operator==(const DrawData&) const = default;
};

}  // namespace zezedo::gx

namespace zezedo::gfx {

// What a frame being recorded takes. The frame pipeline's recorder
// implements it.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual Range push(Buffer buffer, const void* data, uint32_t size, uint32_t alignment) = 0;
  virtual bool has_room(uint64_t vertex, uint64_t index, uint64_t uniform, uint64_t storage) = 0;
  virtual void note_dropped_draw() = 0;
  virtual void push_draw_command(const gx::DrawData& draw) = 0;
  // The last command of the current pass when it is a GX draw, else null.
  virtual gx::DrawData* last_draw_command() = 0;
  virtual void increment_merged_draw_count() = 0;
  virtual void count_uber_draw() = 0;
  virtual RenderTargetLayout render_target_layout() = 0;
  virtual void set_viewport(const webgpu::Viewport& v) = 0;
  virtual void set_scissor(const ClipRect& r) = 0;
  virtual bool is_offscreen() = 0;
  virtual void resolve_pass_into(const ResolveArgs& args) = 0;
  virtual void copy_disp(const DisplayCopyArgs& args) = 0;
  virtual void clear_rect(const ClearArgs& args) = 0;
  virtual bool push_readback_op(std::shared_ptr<readback::Job> job, bool withEfb) = 0;
  // Runs on the GPU before the pass being recorded, so its draws sample it.
  virtual void queue_palette_conv(tex_palette_conv::ConvRequest request) = 0;
  virtual void begin_offscreen(uint32_t width, uint32_t height) = 0;
  virtual void end_offscreen() = 0;
  // Queues a readback of the open pass's colour target into the stream.
  virtual bool capture_color(uint64_t stream, uint64_t key, uint32_t* width, uint32_t* height) = 0;
};

// The open frame, or null between frames. Set by the frame start and end.
FrameSink* open_frame();
void set_current_frame(FrameSink* sink);

// The window's frame-buffer size, used for the render target while no
// frame is open. Set by the shell; (640, 480) until then.
void set_default_target_size(uint32_t width, uint32_t height);

// The frame pipeline's calls, on the open frame.
Range push_verts(const void* data, uint32_t size, uint32_t alignment);
Range push_indices(const void* data, uint32_t size, uint32_t alignment);
Range push_uniform(const void* data, uint32_t size);
Range push_storage(const void* data, uint32_t size);
bool frame_has_room(uint64_t vertex, uint64_t index, uint64_t uniform, uint64_t storage);
void note_dropped_draw();
void push_draw_command(const gx::DrawData& draw);
gx::DrawData* get_last_draw_command();
RenderTargetLayout get_render_target_layout();
// Width in the low 32 bits, height in the high 32.
uint64_t get_render_target_size();
void set_viewport(const webgpu::Viewport& v);
void set_scissor(const ClipRect& r);
void resolve_pass_into(const ResolveArgs& args);
void copy_disp(const DisplayCopyArgs& args);
void clear_rect(const ClearArgs& args);
bool push_readback_op(std::shared_ptr<readback::Job> job, bool withEfb);
void queue_palette_conv(tex_palette_conv::ConvRequest request);
// Draws go to an offscreen target of that size until the end.
void begin_offscreen(uint32_t width, uint32_t height);
void end_offscreen();

namespace detail {
void increment_merged_draw_count();
void count_uber_draw();
}  // namespace detail

}  // namespace zezedo::gfx
