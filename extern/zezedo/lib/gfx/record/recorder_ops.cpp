// What a frame carries besides passes and draws: texture uploads and
// copies, custom draws and encoder tasks, readbacks, and its presents.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "zezedo/fifo.hpp"
#include "zezedo/lib/gfx/frame/custom_types.hpp"
#include "zezedo/lib/gfx/frame/frame.hpp"
#include "zezedo/lib/gfx/record/recorder_internal.hpp"
#include "zezedo/lib/gfx/sink/readback_streams.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/gx/state/viewport.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"
#include "zezedo/lib/webgpu/render_texture.hpp"

namespace zezedo::gfx {
namespace {

using detail::FrameOpType;
using detail::FramePacket;
using detail::open_pass;
using detail::RenderPass;
constexpr const Module& Log = detail::RecorderLog;
// Host payloads are copied into the command or task itself, so the caller's memory need not
// outlive the call. Exactly 128 bytes still fit.
constexpr size_t InlinePayload = 128;
constexpr uint64_t UploadRangeSize = detail::TextureUploadSize;

// Targets for resampled presents, reused by position: `used` is the next entry to give out in the
// slot.
struct PresentPool {
  std::vector<webgpu::TextureWithSampler> entries;
  uint64_t used = 0;
};
std::array<PresentPool, detail::FrameSlotCount> g_presentPools;

FrameRecorder& rec() { return detail::recorder(); }

void warn(const char* text) { Log.warn("{}", text); }

// The element that `index` refers to must already be in its packet array, because the op is
// captured from the packet at this point. The op is queued at once, so the order of calls sets its
// place among passes and other ops.
void queue_op(FrameOpType type, uint32_t index) {
  FramePacket& packet = *rec().packet;
  const uint32_t opIndex = uint32_t(packet.ops.size());
  packet.ops.push_back(detail::capture_frame_op(packet, type, index));
  detail::enqueue_op(packet, opIndex);
}

// Checks shared by custom draws and encoder tasks; the first failure is
// said and refused.
bool check_host_work(const char* name, const char* kind, uint64_t type, const void* payload, size_t size,
                     bool registered) {
  if (type == 0) {
    Log.warn("{}: invalid {} type", name, kind);
    return false;
  }
  if (size > InlinePayload) {
    Log.warn("{}: payload size {} exceeds inline payload size {}", name, size, InlinePayload);
    return false;
  }
  // A null payload is accepted when the size is 0, for types that need no data.
  if (!payload && size != 0) {
    Log.warn("{}: non-zero payload size with null payload", name);
    return false;
  }
  if (!registered) {
    Log.warn("{}: unregistered {} type {:#x}", name, kind, type);
    return false;
  }
  // The arguments are checked before the drain, the open pass after it: draining records pending
  // GX work and may change which pass is open.
  gx::fifo::drain();
  if (!open_pass()) {
    Log.warn("{}: called outside an active render pass", name);
    return false;
  }
  return true;
}

std::array<uint8_t, InlinePayload> inline_payload(const void* payload, size_t size) {
  // Zero-filled, so the bytes after a short payload have a defined value. The copy is left out for
  // size 0, where the pointer may be null and `memcpy` must not be given it.
  std::array<uint8_t, InlinePayload> bytes{};
  if (size) std::memcpy(bytes.data(), payload, size);
  return bytes;
}

// A pass whose output something outside the frame's passes takes.
void hand_out(RenderPass& p) {
  p.externalConsumer = true;
  p.skip = false;
}

// Rounds to the nearest whole number and keeps the result at 1 or more, so no texture or viewport
// gets a zero side: 0.3 gives 1 and 2.5 gives 3.
uint32_t rounded_at_least_1(double v) { return uint32_t(std::max(1.0, std::round(v))); }

}  // namespace

// ---- uploads and copies ----

void queue_texture_upload(TextureUpload upload) {
  FrameRecorder& r = rec();
  if (!r.packet) {
    warn("queue_texture_upload: called outside an active frame");
    return;
  }
  if (const RenderPass* p = open_pass(); p && p->sealed)
    Log.fatal("Attempted to append texture upload to sealed render pass {}", r.currentPass);
  r.packet->uploads.push_back(std::move(upload));
}

// Copies tightly packed rows into the frame's upload data at the padded pitch and returns where
// they went. With 100-byte rows, a pitch of 256 and 3 rows, they start at 0, 256 and 512 from the
// offset, and the range is 768 bytes long.
Range push_texture_data(const uint8_t* data, uint32_t bytesPerRow, uint32_t rows) {
  if (!rec().packet) {
    warn("push_texture_data: called outside an active frame");
    return {};
  }
  ByteBuffer& b = rec().packet->uploadData;
  const uint32_t pitch = upload_row_pitch(bytesPerRow);
  const uint64_t total = uint64_t(pitch) * rows;
  // Taken before the buffer grows: the old size is where the new rows begin.
  const uint64_t offset = b.size;
  // The staging view's gaps between rows are left as they are.
  if (b.owned || b.size + total > b.capacity)
    b.append(nullptr, total, 0);
  else
    b.size += total;
  // `b.data` is read after the append, which may have moved the storage.
  for (uint32_t i = 0; i < rows; ++i) std::memcpy(b.data + offset + uint64_t(i) * pitch, data + uint64_t(i) * bytesPerRow, bytesPerRow);
  return {uint32_t(offset), uint32_t(total)};
}

void queue_texture_upload_data(const uint8_t* data, uint32_t bytesPerRow, uint32_t rows,
                               const TextureLocation& destination, wgpu::Extent3D size) {
  if (!rec().packet) {
    warn("queue_texture_upload_data: called outside an active frame");
    return;
  }
  const uint32_t pitch = upload_row_pitch(bytesPerRow);
  const uint64_t total = uint64_t(pitch) * rows;
  TextureUpload upload;
  upload.layout.bytesPerRow = bytesPerRow;
  upload.layout.rowsPerImage = rows;
  upload.destination = destination;
  upload.size = size;
  // Data that exactly fills the range still goes into the shared buffer. The sum is 64-bit, so it
  // does not wrap.
  if (rec().packet->uploadData.size + total > UploadRangeSize) {
    // Beyond the frame's upload range: a one-off buffer of its own.
    wgpu::BufferDescriptor desc;
    desc.label = "Overflow Texture Upload Buffer";
    desc.usage = wgpu::BufferUsage::MapWrite | wgpu::BufferUsage::CopySrc;
    desc.size = total;
    desc.mappedAtCreation = true;
    upload.buffer = webgpu::g_device.CreateBuffer(&desc);
    auto* mapped = static_cast<uint8_t*>(upload.buffer.GetMappedRange(0, total));
    // On failure nothing is queued, and the destination texture keeps what it had.
    if (!mapped) {
      Log.error("texture upload of {} bytes dropped: no buffer could be mapped for it", total);
      return;
    }
    for (uint32_t i = 0; i < rows; ++i) std::memcpy(mapped + uint64_t(i) * pitch, data + uint64_t(i) * bytesPerRow, bytesPerRow);
    // WebGPU does not allow a mapped buffer in submitted work, so it is unmapped before the upload
    // is queued.
    upload.buffer.Unmap();
    upload.layout.offset = 0;
  } else {
    upload.layout.offset = push_texture_data(data, bytesPerRow, rows).offset;
  }
  queue_texture_upload(std::move(upload));
}

void queue_texture_copy(const TextureLocation& source, const TextureLocation& destination, wgpu::Extent3D size) {
  FrameRecorder& r = rec();
  if (!r.packet) {
    warn("queue_texture_copy: called outside an active frame");
    return;
  }
  // WebGPU records texture copies outside render passes, so the open pass is queued first and the
  // copy sees what it drew. Unlike `push_encoder_task`, this opens no continuation: `currentPass`
  // is left at `NoPass`.
  if (open_pass()) {
    detail::enqueue_pass(*r.packet, r.currentPass);
    r.currentPass = detail::NoPass;
  }
  r.packet->textureCopies.push_back({source, destination, size});
  queue_op(FrameOpType::TextureCopy, uint32_t(r.packet->textureCopies.size() - 1));
}

// ---- host work ----

bool push_custom_draw(uint64_t type, const void* payload, size_t size) {
  // Type 0 is not looked up; `check_host_work` reports it as invalid and not as unregistered.
  const bool known = type != 0 && detail::find_runtime_draw_type(type).has_value();
  if (!check_host_work("push_custom_draw", "draw", type, payload, size, known)) return false;
  detail::CustomDrawCommandData cmd;
  cmd.type = type;
  cmd.size = uint32_t(size);
  cmd.payload = inline_payload(payload, size);
  detail::Command::Data data;
  data.set(cmd);
  // The drain in `check_host_work` has already recorded earlier GX draws, so the custom draw lands
  // after them in the same command list.
  detail::push_command(detail::CommandType::CustomDraw, data);
  ++rec().drawCount;
  return true;
}

bool push_encoder_task(uint64_t type, const void* payload, size_t size) {
  const bool known = type != 0 && detail::find_runtime_encoder_task_type(type).has_value();
  if (!check_host_work("push_encoder_task", "encoder task", type, payload, size, known)) return false;
  FrameRecorder& r = rec();
  if (r.offscreen) {
    warn("push_encoder_task: unsupported while an offscreen pass is active");
    return false;
  }
  RenderPass& p = *open_pass();
  // Decided before the pass is queued. A pass that drew nothing, cleared nothing and has no reader
  // is skipped, while the task itself still runs.
  p.skip = !p.has_consumer() && !detail::has_output(p);
  const uint32_t sealed = r.currentPass;
  // The order matters: the sealed pass, then the task, then a continuation that loads the targets.
  // The task thus runs after the earlier draws and before the later ones, which go on over the
  // same picture.
  detail::enqueue_pass(*r.packet, sealed);
  detail::EncoderTask task;
  task.type = type;
  task.payload = inline_payload(payload, size);
  task.size = uint32_t(size);
  r.packet->encoderTasks.push_back(task);
  queue_op(FrameOpType::EncoderTask, uint32_t(r.packet->encoderTasks.size() - 1));
  detail::resume_pass_loading(sealed);
  return true;
}

// ---- readback ----

ReadbackCaptureState readback_capture() {
  const RenderPass* p = open_pass();
  if (!p) return {};
  return {true, rec().offscreen, p->width(), p->height()};
}

// With `efb` set, the job reads the EFB's current views and the open pass is sealed here if it has
// output. Without it, the caller has set the job's source and done any sealing. False means that
// no op was queued.
bool FrameRecorder::push_readback_op(std::shared_ptr<readback::Job> job, bool efb) {
  RenderPass* p = open_pass();
  if (!p || !job) return false;
  if (efb) {
    if (offscreen) return false;
    // The views are taken before sealing, which appends a pass and can leave `p` dangling.
    job->depthView = p->depthCopyView;
    job->colorView = p->colorView;
    // After what the pass drew; a pass that drew nothing leaves the targets
    // as the pass before it did.
    if (detail::has_output(*p)) {
      // The job needs the picture, even if the pass has no consumer of its own.
      p->skip = false;
      detail::seal_and_resume();
    }
  }
  packet->readbacks.push_back({std::move(job)});
  queue_op(FrameOpType::Readback, uint32_t(packet->readbacks.size() - 1));
  return true;
}

bool FrameRecorder::capture_color(uint64_t stream, uint64_t key, uint32_t* width, uint32_t* height) {
  gx::fifo::drain();
  RenderPass* p = open_pass();
  if (!p || !readback::valid_stream(stream) || !p->colorTexture) return false;
  const uint32_t w = p->width(), h = p->height();
  const auto format = wgpu::TextureFormat(p->colorAttachments[0].format);
  if (w == 0 || h == 0) return false;
  // Both accepted formats take 4 bytes a texel, which the size computed below depends on.
  if (format != wgpu::TextureFormat::RGBA8Unorm && format != wgpu::TextureFormat::BGRA8Unorm) return false;
  // Keeps 4 * w * h within 32 bits: 32768x32768 is exactly 2^30 texels, would need 2^32 bytes, and
  // is refused.
  if (uint64_t(w) * h >= (1ull << 30)) return false;
  const uint32_t bytes = 4 * w * h;
  auto job = readback::create_job(stream, readback::next_sequence(stream), readback::JobKind::ColorTarget,
                                  {{key, 0, bytes}}, bytes);
  if (!job) return false;
  job->sourceTexture = p->colorTexture;
  job->width = w;
  job->height = h;
  // The GPU copy uses padded rows, while `bytes` counts tight ones. For a width of 100 the tight
  // row is 400 bytes, so the two can differ.
  job->bytesPerRow = upload_row_pitch(4 * w);
  job->format = uint32_t(format);
  job->packet->width = w;
  job->packet->height = h;
  if (width) *width = w;
  if (height) *height = h;
  // Marked before sealing, so that the pass is drawn for the capture. The sealing is then done,
  // and the job is pushed with `efb` false.
  hand_out(*p);
  detail::seal_and_resume();
  return push_readback_op(std::move(job), false);
}

// ---- presents ----

namespace detail {

webgpu::TextureWithSampler xfb_present_source() {
  const XfbState& x = xfb_state();
  if (x.xfb.view) return x.xfb;
  const FramePacket* packet = rec().packet;
  if (!packet) return {};
  // Without an XFB picture the EFB itself is shown. When it is multisampled the resolved texture
  // is taken, since a multisampled one cannot be read through an ordinary sampler.
  return packet->efb.layout.sampleCount >= 2 ? packet->efb.frameBufferResolved : packet->efb.frameBuffer;
}

// Matches exact addresses, the current picture first; an address inside a picture is not found.
// Any other address gives an empty texture.
webgpu::TextureWithSampler xfb_at(uint32_t address) {
  const XfbState& x = xfb_state();
  if (address == x.address) return x.xfb;
  if (address == x.otherAddress) return x.otherXfb;
  return {};
}

// The scales change the size the viewport is fitted to, not the source texture. Without resampling
// the request shows the source directly; otherwise it shows a pooled texture the size of the
// viewport, filled by a Resample op. A pass that draws the source must be queued before this call.
present::Request record_present(const present::TargetSnapshot& target, webgpu::TextureWithSampler source,
                                bool resample, float heightScale, float widthScale, float colorCorrection) {
  const uint32_t sw = rounded_at_least_1(double(widthScale) * source.size.width);
  const uint32_t sh = rounded_at_least_1(double(heightScale) * source.size.height);
  present::Request request = present::Request::from(target);
  request.viewport = webgpu::calculate_present_viewport(target.size.nativeFbWidth, target.size.nativeFbHeight, sw, sh);
  if (!resample) {
    request.source = std::move(source);
    return request;
  }
  FrameRecorder& r = rec();
  const uint32_t w = rounded_at_least_1(request.viewport.width), h = rounded_at_least_1(request.viewport.height);
  PresentPool& pool = g_presentPools[r.slot % g_presentPools.size()];
  if (pool.used == pool.entries.size()) pool.entries.emplace_back();
  webgpu::TextureWithSampler& entry = pool.entries[pool.used++];
  // Made again when the window size or the output format has changed; otherwise the texture from
  // an earlier frame is reused.
  if (!entry.view || entry.size.width != w || entry.size.height != h || entry.format != color_format())
    entry = webgpu::create_render_texture(w, h, false);
  // `present_to` passes a source without a sampler, so the pooled texture's own is used.
  if (!source.sampler) source.sampler = entry.sampler;
  webgpu::ResampleUniform params = webgpu::resample_uniform(w, h);
  params.color_correction = colorCorrection;
  const Range uniform = r.push(Buffer::Uniform, &params, sizeof(params), 0);
  r.packet->resamples.push_back({std::move(source), entry, uniform});
  queue_op(FrameOpType::Resample, uint32_t(r.packet->resamples.size() - 1));
  request.source = entry;
  return request;
}

void record_xfb_present(imgui::DrawData drawData, wgpu::BindGroup overlay, bool overlayOnTop) {
  FramePacket* packet = rec().packet;
  if (!packet || !packet->efb.xfbTarget.target) return;
  const gx::GXState& s = gx::g_gxState;
  const bool picture = bool(xfb_state().xfb.view);
  float heightScale = 1;
  // A picture copied with fewer lines than the logical height is treated as full height. With 360
  // lines of 480 the scale is 1.333, so a 640x360 source gets the viewport of a 640x480 one. At
  // 480 lines or more the scale stays 1.
  if (s.letterboxFill && picture && s.dispCopyLines != 0) {
    const uint32_t lines = uint32_t(s.dispCopyLines), L = uint32_t(gx::logical_fb_size() >> 32);
    if (lines < L) heightScale = float(L) / float(lines);
  }
  const float widthScale = picture ? s.xfbScaleX : 1.0f;
  // An overlay that is not on top takes the source as it is; with no overlay, or one on top, the
  // picture is resampled first.
  const bool resample = !overlay || overlayOnTop;
  present::Request request =
      record_present(packet->efb.xfbTarget, xfb_present_source(), resample, heightScale, widthScale, s.colorCorrection);
  request.imgui = drawData;
  request.overlay = std::move(overlay);
  request.overlayOver = overlayOnTop;
  request.main = true;
  packet->presents.push_back(std::move(request));
}

}  // namespace detail

bool present_to(uint64_t target) {
  gx::fifo::drain();
  RenderPass* p = open_pass();
  if (!p) {
    warn("present_to: called outside an active render pass");
    return false;
  }
  FramePacket& packet = *rec().packet;
  // The test for 0 keeps an unset XFB handle from matching a target of 0.
  if (target == xfb_target() || (target != 0 && target == packet.efb.xfbTarget.handle)) {
    warn("present_to: the primary XFB is presented at frame end");
    return false;
  }
  // One present per target and frame. This and the other refusals come before `hand_out`, so a
  // refused call does not mark or seal the pass.
  for (const present::Request& r : packet.presents)
    if (r.handle == target) {
      warn("present_to: target has already been presented this frame");
      return false;
    }
  const present::TargetSnapshot snapshot = present::snapshot(target, false);
  if (!snapshot.target) {
    warn("present_to: invalid or retired target");
    return false;
  }
  hand_out(*p);
  webgpu::TextureWithSampler source;
  source.texture = p->colorTexture;
  source.view = p->colorView;
  source.size = p->colorAttachments[0].size;
  source.format = wgpu::TextureFormat(p->colorAttachments[0].format);
  // The pass is queued before `record_present` queues the Resample op that reads its color, and
  // the continuation is opened last. `source` already holds its own handles by then, as appending
  // a pass may invalidate `p`.
  const uint32_t sealed = rec().currentPass;
  detail::enqueue_pass(packet, sealed);
  packet.presents.push_back(detail::record_present(snapshot, std::move(source), true, 1, 1, 0));
  detail::resume_pass_loading(sealed);
  return true;
}

namespace detail {

void shutdown_ops() {
  for (PresentPool& pool : g_presentPools) pool = {};
}

// Rewinds the pool and keeps its textures; the slot is reduced the same way as in
// `record_present`, so both reach the same pool.
void reset_present_pool(uint64_t slot) { g_presentPools[slot % g_presentPools.size()].used = 0; }

namespace testing {

// For a resampled present this is the pooled texture, not the color texture of the pass.
webgpu::TextureWithSampler recorded_present_source(uint64_t target) {
  const FramePacket* packet = rec().packet;
  if (!packet) return {};
  for (const present::Request& r : packet->presents)
    if (r.handle == target) return r.source;
  return {};
}

void suppress_render_worker(bool suppress) { rec().suppressWorker = suppress; }

// Snapshot and present textures over all slots, whether in use or not. The offscreen target cache
// is not included.
uint64_t pooled_textures() {
  uint64_t n = pooled_snapshots();
  for (const PresentPool& pool : g_presentPools)
    for (const auto& e : pool.entries) n += bool(e.texture);
  return n;
}

}  // namespace testing
}  // namespace detail
}  // namespace zezedo::gfx
