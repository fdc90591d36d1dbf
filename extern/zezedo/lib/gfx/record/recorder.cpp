/*
 * Appends viewport, scissor and draw commands to the pass that currentPass selects in the frame
 * packet, all through one global recorder. begin_recording attaches a packet and opens the EFB
 * pass, finish seals the open pass, and end_recording detaches the packet and returns it, in that
 * order. An EFB copy seals the open pass in mid-frame and appends a successor on the same
 * attachments, so currentPass moves on while recording continues. The passes opened here start by
 * recording the stored viewport and scissor again, since a WebGPU pass encoder inherits neither
 * from the pass before it.
 */
#include "zezedo/lib/gfx/record/recorder.hpp"

#include "zezedo/lib/gfx/record/recorder_internal.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gfx/frame/frame.hpp"
#include "zezedo/lib/gfx/pipeline_cache/pipeline_cache.hpp"
#include "zezedo/lib/gx/pipeline/pipeline.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/gx/state/viewport.hpp"
#include "zezedo/lib/shell/window.hpp"
#include "zezedo/lib/webgpu/render_texture.hpp"

namespace zezedo::gfx {
namespace {

constexpr const Module& Log = detail::RecorderLog;
using detail::GX_PF_RGBA6_Z24;
using detail::NoPass;
constexpr uint32_t UniformWindow = 4096;

FrameRecorder g_recorder;
// Counts up through note_dropped_draw and is reported, then zeroed, by end_recording, so a full
// buffer gives one warning per frame instead of one per draw.
uint32_t g_droppedDraws = 0;
// Kept from frame to frame, because a repeated display copy reads the texture an earlier copy
// filled; shutdown_recording releases it.
detail::XfbState g_xfb;

using detail::Command;
using detail::CommandType;
using detail::FramePacket;
using detail::RenderPass;

using detail::open_pass;
using detail::restore_state;

// For calls that make no sense without a pass. The dereference relies on Log.fatal not returning;
// callers that can do without a pass use open_pass and test for null.
RenderPass& require_pass(const char* what) {
  RenderPass* p = open_pass();
  if (!p) Log.fatal("{} called outside an active render pass", what);
  return *p;
}

// Records without comparing and leaves the recorder's stored viewport alone. set_viewport does
// both around this call, while restore_state needs the unconditional form.
void record_viewport(const webgpu::Viewport& v) {
  Command::Data data;
  data.set(v);
  detail::push_command(CommandType::SetViewport, data);
}

void record_scissor(const ClipRect& r) {
  Command::Data data;
  data.set(r);
  detail::push_command(CommandType::SetScissor, data);
}

const char* buffer_name(Buffer b) {
  switch (b) {
    case Buffer::Vertex: return "push_verts";
    case Buffer::Index: return "push_indices";
    case Buffer::Uniform: return "push_uniform";
    case Buffer::Storage: return "push_storage";
  }
  return "push";
}

ByteBuffer& buffer_of(FramePacket& p, Buffer b) {
  switch (b) {
    case Buffer::Vertex: return p.vertexData;
    case Buffer::Index: return p.indexData;
    case Buffer::Uniform: return p.uniformData;
    case Buffer::Storage: return p.storageData;
  }
  // Reached only by a value that none of the cases name; its bytes then go to the vertex data.
  return p.vertexData;
}

// Declared ahead of its definition at the end of the file because last_draw_command compares
// against its address to recognise a GX draw.
void encode_gx_draw(const void* payload, const wgpu::RenderPassEncoder& pass, const RenderPass&);
void encode_clear_draw(const void* payload, const wgpu::RenderPassEncoder& pass, const RenderPass& renderPass) {
  clear::DrawData d;
  std::memcpy(&d, payload, sizeof(d));
  clear::render(d, pass, renderPass.colorAttachments[0].size);
}

template <typename T>
void push_draw(detail::DrawEncodeFn encode, const T& draw) {
  static_assert(sizeof(T) <= detail::DrawPayloadSize);
  detail::DrawCommandData cmd;
  cmd.encode = encode;
  std::memcpy(cmd.payload.data(), &draw, sizeof(T));
  Command::Data data;
  data.set(cmd);
  detail::push_command(CommandType::Draw, data);
  ++g_recorder.drawCount;
}

// Pushes a clear draw for rect; false when there is nothing to clear.
bool push_clear_draw(const ClipRect& rect, bool color, bool alpha, bool depth, const gx::Vec4& value,
                     float depthValue) {
  if (rect.width < 1 || rect.height < 1 || !(color || alpha || depth)) return false;
  clear::PipelineConfig config;
  config.color = color;
  config.alpha = alpha;
  config.depth = depth;
  clear::DrawData d;
  // The pipeline is looked up for the layout of the pass open at this moment, so the pass that
  // receives the clear must already be the current one.
  d.pipeline = pipeline_ref(config);
  d.color = {value.x, value.y, value.z, value.w};
  d.depth = depthValue;
  // The origin must not be negative: an x of -1 would turn into 4294967295. resume_pass_after_copy
  // passes a clamped rectangle; clear_rect passes on what its caller gave.
  d.x = uint32_t(rect.x);
  d.y = uint32_t(rect.y);
  d.width = uint32_t(rect.width);
  d.height = uint32_t(rect.height);
  push_draw(encode_clear_draw, d);
  return true;
}

// Edges in pixels with right and bottom exclusive, so right - left is the width. full means the
// rectangle covers the whole target, even if it reached past it before clamping.
struct Clamped {
  int32_t left, top, right, bottom;
  bool full;
};
// Never yields right < left or bottom < top, so a rectangle outside the target comes out empty. In
// a 640x528 target, {-10, 20, 100, 50} gives left 0, top 20, right 90, bottom 70, and {700, 0, 10,
// 10} gives left and right both 640.
Clamped clamp_rect(const ClipRect& r, int32_t W, int32_t H) {
  Clamped c;
  c.left = r.x < 0 ? 0 : std::min(r.x, W);
  c.top = r.y < 0 ? 0 : std::min(r.y, H);
  // Summed in 64 bits, since x + width can overflow an int32_t when a caller passes a huge extent.
  const int64_t right = int64_t(r.x) + r.width, bottom = int64_t(r.y) + r.height;
  c.right = right < c.left ? c.left : int32_t(std::min<int64_t>(right, W));
  c.bottom = bottom < c.top ? c.top : int32_t(std::min<int64_t>(bottom, H));
  c.full = c.left == 0 && c.top == 0 && c.right == W && c.bottom == H;
  return c;
}

// A new pass into the same targets as p, which the GX layer sees as the
// same EFB continuing.
RenderPass continuation_of(const RenderPass& p) {
  RenderPass n;
  n.label = g_recorder.offscreen ? "Offscreen" : "EFB";
  n.colorAttachments = p.colorAttachments;
  n.colorAttachmentCount = p.colorAttachmentCount;
  n.depthView = p.depthView;
  n.depthFormat = p.depthFormat;
  n.colorTexture = p.colorTexture;
  n.colorView = p.colorView;
  n.depthCopyView = p.depthCopyView;
  n.normalTexture = p.normalTexture;
  n.sampleCount = p.sampleCount;
  n.hasDepth = p.hasDepth;
  n.hasStencil = p.hasStencil;
  n.commands.reserve(2048);
  return n;
}

void append_current(RenderPass&& pass) {
  FrameRecorder& r = g_recorder;
  r.packet->passes.push_back(std::move(pass));
  // An index, not a pointer, names the current pass, so it stays right however the pass list
  // grows. References taken to a pass before this call should not be used after it.
  r.currentPass = uint32_t(r.packet->passes.size() - 1);
}

webgpu::TextureWithSampler create_xfb(uint32_t width, uint32_t height, wgpu::TextureFormat format) {
  wgpu::TextureDescriptor desc;
  desc.label = "XFB";
  desc.usage = wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::CopySrc |
               wgpu::TextureUsage::RenderAttachment;
  desc.size = {width, height, 1};
  desc.format = format;
  webgpu::TextureWithSampler t;
  t.texture = webgpu::g_device.CreateTexture(&desc);
  t.view = t.texture.CreateView();
  t.size = desc.size;
  t.format = format;
  return t;
}

}  // namespace

namespace detail {

// Null covers no frame, no pass and an index out of range. The sealed flag is not looked at:
// between enqueue_pass and the next append_current this still returns the sealed pass, and
// push_command is what refuses to add to it.
RenderPass* open_pass() {
  FrameRecorder& r = g_recorder;
  if (!r.packet || r.currentPass == NoPass || r.currentPass >= r.packet->passes.size()) return nullptr;
  return &r.packet->passes[r.currentPass];
}

// Goes around the comparisons in set_viewport and set_scissor, which would find the values
// unchanged and record nothing. It also runs after a clear draw, so later draws do not depend on
// the state that draw leaves.
void restore_state() {
  record_viewport(g_recorder.viewport);
  record_scissor(g_recorder.scissor);
}

bool has_output(const RenderPass& p) {
  // A pass without draws still counts when it clears, because the clear alone changes its target.
  if (p.hasDraws || p.depthClear) return true;
  for (uint32_t i = 0; i < p.colorAttachmentCount && i < p.colorAttachments.size(); ++i)
    if (p.colorAttachments[i].clear) return true;
  return false;
}

void resume_pass_loading(uint32_t sealed) {
  RenderPass n = continuation_of(g_recorder.packet->passes[sealed]);
  for (auto& a : n.colorAttachments) {
    a.loadOp = wgpu::LoadOp::Undefined;
    // The flag was copied from the sealed pass; left set, it would wipe what that pass has just
    // drawn.
    a.clear = false;
  }
  n.depthClear = false;
  n.depthClearValue = 1.0f;
  n.depthLoadOp = wgpu::LoadOp::Undefined;
  n.depthStoreOp = wgpu::StoreOp::Store;
  append_current(std::move(n));
  restore_state();
}

void seal_and_resume() {
  FrameRecorder& r = g_recorder;
  const uint32_t sealed = r.currentPass;
  enqueue_pass(*r.packet, sealed);
  resume_pass_loading(sealed);
}

// The EFB after a copy that may clear the copied rectangle: whole-target
// clears become load operations, partial ones a clear draw.
void resume_pass_after_copy(uint32_t sealed, const ClipRect& rect, bool clearColor, bool clearAlpha,
                            bool clearDepth, const gx::Vec4& color, float depth) {
  FrameRecorder& r = g_recorder;
  const RenderPass& p = r.packet->passes[sealed];
  // On a 640x528 target, a copy of all of it that clears colour, alpha and depth needs no draw. If
  // it clears colour and depth but not alpha, depth is cleared on load and colour by a draw. A
  // 320x264 copy clears everything by a draw.
  const Clamped c = clamp_rect(rect, int32_t(p.width()), int32_t(p.height()));
  RenderPass n = continuation_of(p);
  for (uint32_t i = 0; i < n.colorAttachmentCount; ++i) {
    auto& a = n.colorAttachments[i];
    a.loadOp = wgpu::LoadOp::Undefined;
    // Normals have no clear flag of their own: they are reset together with a whole-target depth
    // clear.
    a.clear = c.full && clearDepth && a.kind == AttachmentKind::Normal;
  }
  // A load clear writes all four channels, so it can stand in only when both colour and alpha are
  // to be cleared. With one of them alone, the draw below writes just that one.
  const bool colourLoadClear = clearColor && clearAlpha && c.full;
  if (colourLoadClear) {
    n.colorAttachments[0].clear = true;
    n.colorAttachments[0].clearColor = color;
  }
  n.depthClear = c.full && clearDepth;
  n.depthClearValue = depth;
  n.depthLoadOp = wgpu::LoadOp::Undefined;
  n.depthStoreOp = wgpu::StoreOp::Store;
  // The new pass must be current before the clear draw, which goes into the open pass and picks
  // its pipeline from that pass's layout.
  append_current(std::move(n));
  // Leaves out what the load operations already clear, and pushes nothing if no part remains or
  // the clamped rectangle is empty. Being the first draw in the pass, it cannot erase later ones.
  push_clear_draw({c.left, c.top, c.right - c.left, c.bottom - c.top}, clearColor && !colourLoadClear,
                  clearAlpha && !colourLoadClear, clearDepth && !c.full, color, depth);
  restore_state();
}

XfbState& xfb_state() { return g_xfb; }

}  // namespace detail

// ---- bytes ----

Range FrameRecorder::push(Buffer b, const void* data, uint32_t size, uint32_t alignment) {
  if (!packet) {
    static RepeatLimit outside{8};
    if (outside.allow()) Log.warn("{}: called outside an active frame", buffer_name(b));
    return {};
  }
  const wgpu::Limits& limits = detail::resources().limits;
  if (b == Buffer::Uniform) alignment = limits.minUniformBufferOffsetAlignment;
  if (b == Buffer::Storage) alignment = limits.minStorageBufferOffsetAlignment;
  ByteBuffer& buf = buffer_of(*packet, b);
  // A buffer that is a view has a fixed capacity, so running over it is fatal. The test counts the
  // full alignment as padding: at size 1000, with alignment 256 and 32 bytes to add, it asks for a
  // capacity of 1288.
  if (!buf.owned && buf.size + alignment + size > buf.capacity) {
    FramePacket& p = *packet;
    Log.fatal("frame buffer overflow pushing {} bytes: verts {}/{} indices {}/{} uniforms {}/{} storage {}/{}", size,
              p.vertexData.size, p.vertexData.capacity, p.indexData.size, p.indexData.capacity, p.uniformData.size,
              p.uniformData.capacity, p.storageData.size, p.storageData.capacity);
  }
  const uint64_t offset = buf.append(data, size, alignment);
  return {uint32_t(offset), size};
}

// Lets a caller drop a draw before push turns the overflow into a fatal error. The counts are
// compared as given, without alignment, so they must include any padding. Without a packet the
// answer is true, as push then stores nothing.
bool FrameRecorder::has_room(uint64_t vertex, uint64_t index, uint64_t uniform, uint64_t storage) {
  if (!packet) return true;
  auto fits = [](const ByteBuffer& b, uint64_t n) { return b.owned || b.size + n <= b.capacity; };
  return fits(packet->vertexData, vertex) && fits(packet->indexData, index) && fits(packet->uniformData, uniform) &&
         fits(packet->storageData, storage);
}

void FrameRecorder::note_dropped_draw() { ++g_droppedDraws; }

uint32_t align_uniform(uint32_t n) {
  const uint32_t a = detail::resources().limits.minUniformBufferOffsetAlignment;
  // Rounds up to a multiple of a: with a = 256, 300 becomes 555 / 256 * 256 = 512, while 256 and 0
  // stay as they are.
  return (n + a - 1) / a * a;
}

// ---- commands ----

void FrameRecorder::push_draw_command(const gx::DrawData& draw) { push_draw(encode_gx_draw, draw); }

void push_clear_draw_command(const clear::DrawData& draw) { push_draw(encode_clear_draw, draw); }

// Gives the draw only if it is the very last command, so a viewport, scissor or clear draw in
// between ends the chance to edit it. The pointer is good until the next command is pushed, which
// may move the command storage.
gx::DrawData* FrameRecorder::last_draw_command() {
  RenderPass* p = open_pass();
  if (!p || p->commands.empty()) return nullptr;
  Command& last = p->commands.back();
  if (last.type != CommandType::Draw) return nullptr;
  // The payload sits in the command's inline block; a draw is edited in
  // place there.
  auto* cmd = reinterpret_cast<detail::DrawCommandData*>(last.data.bytes.data());
  if (cmd->encode != encode_gx_draw) return nullptr;
  return reinterpret_cast<gx::DrawData*>(cmd->payload.data());
}

void FrameRecorder::increment_merged_draw_count() {
  if (packet) ++mergedDrawCount;
}

void FrameRecorder::count_uber_draw() {
  if (packet) ++uberDrawCount;
}

RenderTargetLayout FrameRecorder::render_target_layout() {
  const RenderPass* p = open_pass();
  RenderTargetLayout l;
  if (!p) {
    // Between passes the window's size stands for the target.
    const ZezedoWindowSize size = window::get_window_size();
    l.colorCount = 1;
    l.colors[0] = {AttachmentKind::Color, 0, size.fbWidth, size.fbHeight};
    detail::finalize_render_target_layout(l);
    return l;
  }
  l.colorCount = p->colorAttachmentCount;
  for (uint32_t i = 0; i < l.colorCount && i < l.colors.size(); ++i) {
    const auto& a = p->colorAttachments[i];
    l.colors[i] = {a.kind, a.format, a.size.width, a.size.height};
  }
  // Zero stands for no depth attachment, so passes that differ only in an unused depth format get
  // the same layout.
  l.depthFormat = (p->hasDepth || p->hasStencil) ? p->depthFormat : 0;
  l.sampleCount = p->sampleCount;
  detail::finalize_render_target_layout(l);
  return l;
}

void FrameRecorder::set_viewport(const webgpu::Viewport& v) {
  const webgpu::Viewport& o = viewport;
  // Written as inequalities so a NaN always records.
  if (v.left != o.left || v.top != o.top || v.width != o.width || v.height != o.height || v.znear != o.znear ||
      v.zfar != o.zfar) {
    record_viewport(v);
    viewport = v;
  }
}

void FrameRecorder::set_scissor(const ClipRect& r) {
  if (r == scissor) return;
  record_scissor(r);
  // This copy serves two readers: the comparison above and restore_state, which replays it into
  // the next pass.
  scissor = r;
}

bool has_normal_attachment() {
  const RenderPass& p = require_pass("has_normal_attachment");
  for (uint32_t i = 0; i < p.colorAttachmentCount; ++i)
    if (p.colorAttachments[i].kind == AttachmentKind::Normal) return true;
  return false;
}

uint64_t pipeline_ref(const clear::PipelineConfig& config) {
  // A clear skipped while its pipeline builds would leave the last frame's
  // pixels: clears wait for theirs (a handful of small pipelines, built once).
  return find_pipeline(config, g_recorder.render_target_layout(), true);
}

// ---- copies and clears ----

void FrameRecorder::clear_rect(const ClearArgs& a) {
  // Without an open pass the clear is silently skipped, unlike the copies below, which treat that
  // as fatal.
  if (!open_pass()) return;
  if (push_clear_draw(a.rect, a.color, a.alpha, a.depth, {a.value[0], a.value[1], a.value[2], a.value[3]},
                      a.depthValue))
    restore_state();
}

// The copy is not carried out here: it is written into the open pass as a request, the pass is
// sealed, and recording goes on in a successor. The request and its uniform must be complete
// before enqueue_pass, because the worker may start on the pass straight after.
void FrameRecorder::resolve_pass_into(const ResolveArgs& a) {
  RenderPass& p = require_pass("resolve_pass_into");
  p.copyDestination = a.destination;
  p.copySource = a.source;
  p.copyDestRect = a.region;
  p.copyFormat = a.format;
  p.copyPixelFormat = a.pixelFormat;
  const float W = float(p.width()), H = float(p.height());
  struct {
    // The source rectangle as fractions of the target: {320, 0, 320, 264} in 640x528 becomes x
    // 0.5, y 0, w 0.5, h 0.5. The padding brings the block to the 32 bytes asserted below.
    float x, y, w, h;
    uint32_t noAlpha, pad[3];
  } uniform{a.source.x / W, a.source.y / H, a.source.width / W, a.source.height / H,
            a.pixelFormat != GX_PF_RGBA6_Z24 ? 1u : 0u, {}};
  static_assert(sizeof(uniform) == 32);
  p.copyUniform = push(Buffer::Uniform, &uniform, sizeof(uniform), 0);
  // Saved because resuming moves currentPass on, while the successor has to be built from this
  // pass.
  const uint32_t sealed = currentPass;
  detail::enqueue_pass(*packet, sealed);
  detail::resume_pass_after_copy(sealed, a.source, a.clearColor, a.clearAlpha, a.clearDepth,
                         {a.color[0], a.color[1], a.color[2], a.color[3]}, a.depth);
}

void FrameRecorder::copy_disp(const DisplayCopyArgs& a) {
  RenderPass& p = require_pass("copy_disp");
  const int32_t W = int32_t(p.width()), H = int32_t(p.height());
  Clamped c = clamp_rect(a.source, W, H);
  const int32_t xfbHeight = int32_t(a.lines);
  int32_t line = a.firstLine < 0 ? 0 : std::min(a.firstLine, xfbHeight);
  if (xfbHeight != 0)
    c.bottom = std::max(c.top, std::min(c.bottom, xfbHeight + c.top - line));
  else
    line = 0;
  if (c.right > c.left && c.bottom > c.top) {
    const int32_t width = c.right - c.left, height = c.bottom - c.top;
    const uint32_t lines = xfbHeight ? uint32_t(xfbHeight) : uint32_t(height);
    const ClipRect rect{c.left, c.top, width, height};
    const gx::GXState& s = gx::g_gxState;
    // A repeat is the copy the bridge marks as the picture just shown again;
    // a new picture of the same size into the other XFB comes from the EFB.
    const bool repeat = s.dispCopyShown && g_xfb.xfb.texture && rect == g_xfb.lastRect;
    // Taken before the swap below, which can move this texture to the other slot or drop it from
    // both.
    const wgpu::Texture previous = repeat ? g_xfb.xfb.texture : wgpu::Texture();
    const uint32_t address = s.dispCopyDst;
    if (address != g_xfb.address) {
      // Two XFBs are remembered by address. With A current and B as the other, asking for B just
      // swaps them. Asking for C swaps too, finds B in front, and replaces it, so the more
      // recently used A is the one kept.
      std::swap(g_xfb.xfb, g_xfb.otherXfb);
      std::swap(g_xfb.address, g_xfb.otherAddress);
      if (address != g_xfb.address) {
        g_xfb.xfb = {};
        g_xfb.address = address;
      }
    }
    const auto format = wgpu::TextureFormat(p.colorAttachments[0].format);
    // A texture is reused only if size and format match exactly. Its height is the full line
    // count, even when this copy fills only part of it.
    if (!g_xfb.xfb.texture || g_xfb.xfb.size.width != uint32_t(width) || g_xfb.xfb.size.height != lines ||
        g_xfb.xfb.format != format)
      g_xfb.xfb = create_xfb(uint32_t(width), lines, format);
    // A repeat into the texture that already holds the picture needs no copy, and would have the
    // same texture as source and target.
    if (!(repeat && previous.Get() == g_xfb.xfb.texture.Get())) {
      p.xfbTarget = g_xfb.xfb.texture;
      p.xfbSource = repeat ? previous : wgpu::Texture();
      p.xfbSourceX = repeat ? 0 : uint32_t(c.left);
      // In an earlier XFB the picture starts at the line it was written to, not at its row in the
      // EFB.
      p.xfbSourceY = repeat ? uint32_t(g_xfb.lastLine) : uint32_t(c.top);
      p.xfbWidth = uint32_t(width);
      p.xfbHeight = uint32_t(height);
      p.xfbFirstLine = uint32_t(line);
    }
    g_xfb.lastRect = rect;
    g_xfb.lastLine = line;
  }
  // Runs for an empty rectangle too. The clear gets the original source, so rows cut off by the
  // XFB height are still cleared.
  const uint32_t sealed = currentPass;
  detail::enqueue_pass(*packet, sealed);
  detail::resume_pass_after_copy(sealed, a.source, a.clearColor, a.clearAlpha, a.clearDepth,
                         {a.color[0], a.color[1], a.color[2], a.color[3]}, a.depth);
}


// ---- passes ----

void finish() {
  FrameRecorder& r = g_recorder;
  if (!r.packet) return;
  if (r.offscreen) Log.fatal("finish called while offscreen rendering is active");
  if (r.currentPass == NoPass) return;
  // The uniform bind group shows a 4096-byte window at any offset pushed,
  // so the copied bytes must reach that far.
  // A view's bytes are left as they are; an owned buffer zero-fills. With
  // less than the window left, the size stops at the capacity.
  ByteBuffer& u = r.packet->uniformData;
  if (u.owned)
    u.append(nullptr, UniformWindow, 0);
  else
    u.size = std::min<uint64_t>(u.size + UniformWindow, u.capacity);
  detail::enqueue_pass(*r.packet, r.currentPass);
  r.currentPass = NoPass;
}

// Seals whatever pass is open and does not bring it back: after end_color_pass no pass is open,
// and commands are dropped until another begins. The stored viewport and scissor are replaced by
// the full target and are not restored either.
void begin_color_pass(const ColorPassDescriptor& desc) {
  FrameRecorder& r = g_recorder;
  if (!r.packet) return;
  if (r.currentPass != NoPass) detail::enqueue_pass(*r.packet, r.currentPass);
  RenderPass pass;
  pass.label = desc.label ? desc.label : "";
  auto& a = pass.colorAttachments[0];
  a.kind = AttachmentKind::Color;
  a.format = desc.format;
  a.size = desc.size;
  a.view = desc.view;
  a.resolveTarget = desc.resolveTarget;
  a.loadOp = desc.loadOp;
  a.storeOp = desc.storeOp;
  a.clearColor = {float(desc.clearColor.r), float(desc.clearColor.g), float(desc.clearColor.b),
                  float(desc.clearColor.a)};
  a.clear = desc.loadOp == wgpu::LoadOp::Clear;
  pass.colorAttachmentCount = 1;
  pass.depthView = desc.depthView;
  pass.depthFormat = desc.depthFormat;
  pass.sampleCount = desc.sampleCount;
  pass.depthLoadOp = desc.depthLoadOp;
  pass.depthStoreOp = desc.depthStoreOp;
  pass.depthClearValue = desc.depthClearValue;
  pass.stencilLoadOp = desc.stencilLoadOp;
  pass.stencilStoreOp = desc.stencilStoreOp;
  pass.stencilClearValue = desc.stencilClearValue;
  pass.hasDepth = desc.hasDepth;
  pass.hasStencil = desc.hasStencil;
  pass.depthClear = desc.depthLoadOp == wgpu::LoadOp::Clear;
  pass.commands.reserve(128);
  append_current(std::move(pass));
  r.viewport = {0, 0, float(desc.size.width), float(desc.size.height), 0, 1};
  r.scissor = {0, 0, int32_t(desc.size.width), int32_t(desc.size.height)};
  restore_state();
}

void end_color_pass() {
  FrameRecorder& r = g_recorder;
  if (!r.packet || r.currentPass == NoPass) return;
  detail::enqueue_pass(*r.packet, r.currentPass);
  r.currentPass = NoPass;
}

namespace detail {

FrameRecorder& recorder() { return g_recorder; }
FramePacket* recording_packet() { return g_recorder.packet; }

void push_command(CommandType type, const Command::Data& data) {
  FrameRecorder& r = g_recorder;
  if (!r.packet || r.currentPass == NoPass) {
    static RepeatLimit dropping{8};
    if (dropping.allow()) Log.warn("Dropping command {}", command_type_name(type));
    return;
  }
  RenderPass& p = r.packet->passes[r.currentPass];
  // The worker may already be encoding a sealed pass, so adding to its command list would race
  // with it.
  if (p.sealed) Log.fatal("Attempted to append command {} to sealed render pass {}", command_type_name(type), r.currentPass);
  // Goes by enumerator number, so reordering CommandType changes which commands make has_output
  // count a pass.
  if (uint32_t(type) >= 2) p.hasDraws = true;
  p.commands.push_back({type, data});
}

void set_efb_targets(RenderPass& pass) {
  const efb::State& e = g_recorder.packet->efb;
  const RenderTargetLayout& L = e.layout;
  pass.colorAttachmentCount = L.colorCount;
  auto& c0 = pass.colorAttachments[0];
  c0.kind = AttachmentKind::Color;
  c0.format = L.colors[0].format;
  c0.size = e.frameBuffer.size;
  c0.view = e.frameBuffer.view;
  // Only a multisampled target may have a resolve target in WebGPU, so with one sample the view
  // stays null.
  c0.resolveTarget = L.sampleCount >= 2 ? e.frameBufferResolved.view : wgpu::TextureView();
  for (uint32_t i = 1; i < L.colorCount; ++i) {
    auto& a = pass.colorAttachments[i];
    a.kind = L.colors[i].kind;
    a.format = L.colors[i].format;
    if (a.kind != AttachmentKind::Normal) Log.fatal("Scene render-target attachment {} has no backing texture", i);
    a.size = e.normalBuffer.size;
    a.view = e.normalBuffer.view;
  }
  pass.depthView = e.depthBuffer.view;
  pass.depthFormat = L.depthFormat;
  const bool ms = L.sampleCount > 1;
  // Later reads of the colour use the resolved texture under multisampling, and the frame buffer
  // itself otherwise.
  pass.colorTexture = ms ? e.frameBufferResolved.texture : e.frameBuffer.texture;
  pass.colorView = ms ? e.frameBufferResolved.view : e.frameBuffer.view;
  pass.depthCopyView = e.depthBuffer.view;
  if (e.normalBuffer.texture) pass.normalTexture = e.normalBuffer.texture;
  pass.sampleCount = L.sampleCount;
  pass.hasDepth = true;
  pass.hasStencil = false;
}

void enqueue_pass(FramePacket& packet, uint32_t passIndex) {
  // Sealed before the op is captured and queued, so nothing can be appended once the worker knows
  // of the pass.
  if (passIndex < packet.passes.size()) packet.passes[passIndex].sealed = true;
  const uint32_t opIndex = uint32_t(packet.ops.size());
  packet.ops.push_back(capture_frame_op(packet, FrameOpType::RenderPass, passIndex));
  enqueue_op(packet, opIndex);
}

void enqueue_op(FramePacket& packet, uint32_t opIndex) {
  // With the worker suppressed, the op stays listed in the packet but is never queued for
  // encoding.
  if (opIndex >= packet.ops.size() || g_recorder.suppressWorker) return;
  FramePacket* p = &packet;
  // The op is captured by value because later pushes may move the ops storage. The packet is
  // captured by pointer, so it must stay alive and in place until the worker has run the task.
  render_worker::enqueue_encode_pass(packet.frameId, opIndex, [p, op = packet.ops[opIndex]] {
    if (!op.empty()) encode_op(p->encoder, *p, op);
  });
}

void prepare_recording() {
  FrameRecorder& r = g_recorder;
  // The request stays pending until enabling succeeds, so a failed attempt is repeated at the next
  // call.
  if (r.normalBufferPending && webgpu::enable_normal_buffer()) r.normalBufferPending = false;
}

void begin_recording(FramePacket& packet, uint64_t slot) {
  FrameRecorder& r = g_recorder;
  // A layout without colours marks a packet whose EFB state was not captured yet. The pending
  // normal buffer is dealt with first, so that the capture can include it.
  if (packet.efb.layout.colorCount == 0) {
    prepare_recording();
    packet.efb = efb::capture_state();
  }
  r.packet = &packet;
  r.slot = slot;
  reset_pools(slot);
  r.drawCount = r.mergedDrawCount = r.uberDrawCount = 0;
  r.suspendedPass.reset();
  r.offscreen = false;
  RenderPass pass;
  pass.label = "EFB";
  set_efb_targets(pass);
  const gx::GXState& s = gx::g_gxState;
  pass.colorAttachments[0].clearColor = s.clearColor;
  // Depth is reversed: a clearDepth of 16777215, the 24-bit maximum, becomes 0.0, and 0 becomes
  // 1.0.
  pass.depthClearValue = 1.0f - float(s.clearDepth) / 16777215.0f;
  // The console's EFB keeps what no copy cleared, from frame to frame; only
  // new targets (the first frame, a resize) start cleared.
  const bool fresh = packet.efb.frameBuffer.texture.Get() != r.lastEfbColor.Get() ||
                     packet.efb.depthBuffer.texture.Get() != r.lastEfbDepth.Get();
  pass.colorAttachments[0].clear = fresh;
  pass.depthClear = fresh;
  // Holding references keeps the old textures alive, so a new texture cannot turn up at the same
  // address and pass for the old one in the comparison above.
  r.lastEfbColor = packet.efb.frameBuffer.texture;
  r.lastEfbDepth = packet.efb.depthBuffer.texture;
  pass.commands.reserve(2048);
  packet.passes.push_back(std::move(pass));
  r.currentPass = uint32_t(packet.passes.size() - 1);
  // The frame is current first, so the logical viewport maps onto this EFB.
  set_current_frame(&r);
  r.viewport = gx::map_logical_viewport(s.logicalViewport);
  r.scissor = gx::map_logical_scissor(s.logicalScissor);
  restore_state();
}

std::pair<FramePacket*, uint64_t> end_recording() {
  FrameRecorder& r = g_recorder;
  if (r.offscreen) Log.fatal("end_frame called while offscreen rendering is active");
  // Detaching the packet with a pass still open would lose that pass, since only enqueue_pass
  // queues it for the worker.
  if (r.packet && r.currentPass != NoPass) Log.fatal("end_frame called before finish finalized the current render pass");
  set_current_frame(nullptr);
  FramePacket* packet = r.packet;
  if (packet) {
    packet->draws = r.drawCount;
    packet->mergedDraws = r.mergedDrawCount;
    packet->uberDraws = r.uberDrawCount;
    packet->vertexBytes = uint32_t(packet->vertexData.size);
    packet->uniformBytes = uint32_t(packet->uniformData.size);
    packet->indexBytes = uint32_t(packet->indexData.size);
    packet->storageBytes = uint32_t(packet->storageData.size);
    packet->textureUploadBytes = uint32_t(packet->uploadData.size);
    if (g_droppedDraws != 0) {
      const FramePacket& p = *packet;
      Log.warn("frame buffers full: {} draws dropped (verts {}/{} indices {}/{} uniforms {}/{} storage {}/{})",
               g_droppedDraws, p.vertexData.size, p.vertexData.capacity, p.indexData.size, p.indexData.capacity,
               p.uniformData.size, p.uniformData.capacity, p.storageData.size, p.storageData.capacity);
      g_droppedDraws = 0;
    }
  }
  // Vertex arrays that live in this frame's staging bytes go with it.
  for (auto& a : gx::g_gxState.arrays) a.uploaded = 0;
  // Read before the reset below, as the caller gets it together with the packet. With no frame
  // active the returned packet is null.
  const uint64_t slot = r.slot;
  r.packet = nullptr;
  r.slot = 0;
  advance_offscreen_cache();
  return {packet, slot};
}

// Abandons an open frame: unlike end_recording, it neither requires finish nor returns the packet.
// Forgetting the last EFB textures makes the next frame treat its targets as new and start them
// cleared.
void shutdown_recording() {
  FrameRecorder& r = g_recorder;
  shutdown_offscreen();
  shutdown_ops();
  r.packet = nullptr;
  r.slot = 0;
  r.currentPass = NoPass;
  r.suspendedPass.reset();
  r.offscreenColor = {};
  r.offscreenDepth = {};
  r.lastEfbColor = {};
  r.lastEfbDepth = {};
  r.offscreen = r.suppressWorker = r.normalBufferPending = false;
  set_current_frame(nullptr);
  g_xfb = {};
}

}  // namespace detail

namespace {

void encode_gx_draw(const void* payload, const wgpu::RenderPassEncoder& pass, const RenderPass&) {
  gx::DrawData d;
  // The payload is a plain byte block inside the command, so the draw is copied into a properly
  // typed object before use.
  std::memcpy(&d, payload, sizeof(d));
  gx::render(d, pass);
}

}  // namespace

}  // namespace zezedo::gfx
