/*
 * Forwards what GX records to the one FrameSink that is currently set. set_current_frame opens the
 * path with a sink and closes it with null; each call looks the sink up again. With no sink,
 * pushes warn and return an empty range, commands do nothing, and queries give a fallback such as
 * the default target size. The sink pointer and that size are atomics, so the recording calls may
 * come from another thread than the one that sets them.
 */
#include "zezedo/lib/gfx/sink/frame_sink.hpp"

#include <atomic>
#include <cstring>

#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/core/logging.hpp"

namespace zezedo::gfx {

namespace {

constexpr Module Log{"zezedo::gfx"};

// Set by the frame start and end on the producing thread, read by the
// decoder, which may be the FIFO worker.
std::atomic<FrameSink*> sCurrentFrame{nullptr};
// Outside a frame the target is the EFB the next frame draws into.
std::atomic<uint64_t> sDefaultSize{640 | uint64_t(480) << 32};
// Shared by all four push kinds, so their warnings count against one limit.
RepeatLimit sOutside{8};

const char* push_name(Buffer b) {
  switch (b) {
    case Buffer::Vertex:
      return "push_verts";
    case Buffer::Index:
      return "push_indices";
    case Buffer::Uniform:
      return "push_uniform";
    default:
      return "push_storage";
  }
}

// Pairs with the release store in set_current_frame: a thread that sees the pointer also sees the
// writes made to the sink before it was set.
FrameSink* current() { return sCurrentFrame.load(std::memory_order_acquire); }

Range push(Buffer b, const void* data, uint32_t size, uint32_t alignment) {
  FrameSink* sink = current();
  if (!sink) {
    if (sOutside.allow()) Log.warn("{}: called outside an active frame", push_name(b));
    return {};
  }
  return sink->push(b, data, size, alignment);
}

}  // namespace

FrameSink* open_frame() { return current(); }
void set_current_frame(FrameSink* sink) { sCurrentFrame.store(sink, std::memory_order_release); }
// Both halves sit in one atomic, so a reader never gets the width of one size with the height of
// another.
void set_default_target_size(uint32_t width, uint32_t height) {
  sDefaultSize.store(uint64_t(width) | uint64_t(height) << 32, std::memory_order_relaxed);
}

Range push_verts(const void* data, uint32_t size, uint32_t alignment) {
  return push(Buffer::Vertex, data, size, alignment);
}
Range push_indices(const void* data, uint32_t size, uint32_t alignment) {
  return push(Buffer::Index, data, size, alignment);
}
Range push_uniform(const void* data, uint32_t size) { return push(Buffer::Uniform, data, size, 0); }
Range push_storage(const void* data, uint32_t size) { return push(Buffer::Storage, data, size, 0); }

// True without a frame, so callers are not told to drop a draw for lack of room.
bool frame_has_room(uint64_t vertex, uint64_t index, uint64_t uniform, uint64_t storage) {
  return !current() || current()->has_room(vertex, index, uniform, storage);
}
void note_dropped_draw() {
  if (current()) current()->note_dropped_draw();
}
void push_draw_command(const gx::DrawData& draw) {
  if (current()) current()->push_draw_command(draw);
}
gx::DrawData* get_last_draw_command() { return current() ? current()->last_draw_command() : nullptr; }
RenderTargetLayout get_render_target_layout() {
  if (current()) return current()->render_target_layout();
  RenderTargetLayout l;
  l.colorCount = 1;
  const uint64_t size = sDefaultSize.load(std::memory_order_relaxed);
  // The narrowing cast keeps the low half, the width; the shift brings down the height.
  l.colors[0] = {AttachmentKind::Color, 0, uint32_t(size), uint32_t(size >> 32)};
  return l;
}
uint64_t get_render_target_size() {
  RenderTargetLayout l = get_render_target_layout();
  return uint64_t(l.width()) | uint64_t(l.height()) << 32;
}
void set_viewport(const webgpu::Viewport& v) {
  if (current()) current()->set_viewport(v);
}
void set_scissor(const ClipRect& r) {
  if (current()) current()->set_scissor(r);
}
bool is_offscreen() { return current() && current()->is_offscreen(); }
void resolve_pass_into(const ResolveArgs& args) {
  if (current()) current()->resolve_pass_into(args);
}
void copy_disp(const DisplayCopyArgs& args) {
  if (current()) current()->copy_disp(args);
}
void clear_rect(const ClearArgs& args) {
  if (current()) current()->clear_rect(args);
}
bool push_readback_op(std::shared_ptr<readback::Job> job, bool withEfb) {
  // The null check comes before the move. False means that no frame was open, the job was null, or
  // the sink refused it.
  return current() && job && current()->push_readback_op(std::move(job), withEfb);
}
void queue_palette_conv(tex_palette_conv::ConvRequest request) {
  if (current()) current()->queue_palette_conv(std::move(request));
}

namespace detail {
void increment_merged_draw_count() {
  if (current()) current()->increment_merged_draw_count();
}
void count_uber_draw() {
  if (current()) current()->count_uber_draw();
}
}  // namespace detail

}  // namespace zezedo::gfx
