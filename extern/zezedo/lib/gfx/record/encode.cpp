// Encoding of the frame's ops on the render worker, in capture order.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <mutex>
#include <optional>

#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gfx/frame/custom_types.hpp"
#include "zezedo/lib/gfx/frame/frame.hpp"
#include "zezedo/lib/gfx/pipeline_cache/pipeline_cache.hpp"
#include "zezedo/lib/gfx/readback/readback_pass.hpp"
#include "zezedo/lib/gfx/record/recorder.hpp"
#include "zezedo/lib/gfx/texture/tex_copy_conv.hpp"
#include "zezedo/lib/gfx/texture/tex_palette_conv.hpp"
#include "zezedo/lib/gx/pipeline/pipeline.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"
#include "zezedo/lib/webgpu/render_texture.hpp"

namespace zezedo::gfx {
namespace {
constexpr Module BindLog{"zezedo::gfx"};
// The pipeline last set on the pass being encoded; render worker only.
wgpu::RenderPipeline g_currentPipeline;
}  // namespace

// Returns false with the pass untouched when the cache yields no pipeline, and the caller must
// then skip its draw, as clear::render does.
bool bind_pipeline(uint64_t pipeline, const wgpu::RenderPassEncoder& pass) {
  CompiledPipeline compiled;
  if (!get_pipeline(pipeline, compiled)) return false;
  // One SetPipeline call cannot stand for an entry that also carries prepass or depth pipelines.
  if (compiled.prepassPipeline || compiled.depthPipeline) BindLog.fatal("Prepass pipelines require individual binding");
  bind_pipeline(compiled.pipeline, pass);
  return true;
}

// Skips the call when the same pipeline is already set. This holds only while g_currentPipeline
// mirrors the pass, so it must be reset wherever a pass begins or other code may have set a
// pipeline; a stale match would leave the draw with the wrong pipeline or none. Keeping a
// reference, not a bare pointer, also stops a freed pipeline's address from matching a new one.
void bind_pipeline(const wgpu::RenderPipeline& pipeline, const wgpu::RenderPassEncoder& pass) {
  if (pipeline.Get() == g_currentPipeline.Get()) return;
  pass.SetPipeline(pipeline);
  g_currentPipeline = pipeline;
}

namespace detail {
// Makes the next bind_pipeline call SetPipeline again, for code that sets a pipeline on the pass
// directly.
void forget_bound_pipeline() { g_currentPipeline = nullptr; }
}  // namespace detail

}  // namespace zezedo::gfx

namespace zezedo::gfx::detail {
namespace {

constexpr Module Log{"zezedo::gfx"};
constexpr uint32_t GX_PF_RGBA6_Z24 = 1;

uint32_t floor4(uint32_t n) { return n & ~3u; }

// Copies what the op needs beyond what earlier ops copied: each range in
// whole words, so a partial word is sent again with the next op.
void copy_staging(FramePacket& packet, const FrameOp& op) {
  const Resources& res = resources();
  struct Item {
    // Both values are running totals from the start of the frame's range, not sizes of this op's
    // own data; copied refers to the packet's counter, so updating it here carries over to the
    // next op.
    uint32_t need;
    uint32_t& copied;
    StagingRange range;
    const wgpu::Buffer& buffer;
  } items[] = {
      {op.vertexBytes, packet.copiedVertexBytes, StagingRange::Vertices, res.vertexBuffer},
      {op.uniformBytes, packet.copiedUniformBytes, StagingRange::Uniforms, res.uniformBuffer},
      {op.indexBytes, packet.copiedIndexBytes, StagingRange::Indices, res.indexBuffer},
      {op.storageBytes, packet.copiedStorageBytes, StagingRange::Storage, res.storageBuffer},
  };
  for (Item& i : items) {
    if (i.need <= i.copied) continue;
    // Buffer writes need offsets and sizes in multiples of 4. With 10 bytes copied and 21 needed,
    // this sends bytes 8 to 24; copied becomes 21, so the next op starts again at 20 and picks up
    // what was added to that last word.
    const uint32_t from = floor4(i.copied), to = floor4(i.need + 3);
    copy_staging_to_buffer(packet.stagingIndex, i.range, from, to - from, i.buffer);
    i.copied = i.need;
  }
  const StagingBuffer& staging = staging_buffer(packet.stagingIndex);
  // The upload list is cumulative as well, so encodedUploads is the index of the first one not yet
  // handled.
  for (uint64_t n = packet.encodedUploads; n < op.uploads.size(); ++n) {
    const TextureUpload& u = *op.uploads[n];
    wgpu::TexelCopyBufferLayout layout = u.layout;
    layout.bytesPerRow = upload_row_pitch(u.layout.bytesPerRow);
    const wgpu::TexelCopyTextureInfo destination = u.destination.info();
    if (u.buffer) {
      wgpu::TexelCopyBufferInfo source{layout, const_cast<wgpu::Buffer*>(&u.buffer)};
      packet.encoder.CopyBufferToTexture(&source, &destination, &u.size);
    } else {
      // Host staging reaches textures through the queue, like the buffers.
      const uint64_t offset = staging_range(StagingRange::TextureUploads).offset + layout.offset;
      // The offset has moved into the data pointer below; left in the layout it would be applied
      // twice.
      layout.offset = 0;
      // A pitch of 256 with 16 rows and one layer gives 4096 bytes. A layer count of 0 is taken as
      // 1, and the size passed on is capped at what remains of the staging memory after the
      // offset.
      const uint64_t bytes = uint64_t(layout.bytesPerRow) * layout.rowsPerImage * std::max(1u, u.size.depthOrArrayLayers);
      webgpu::g_queue.WriteTexture(&destination, staging.data + offset, std::min(bytes, staging.size - offset), &layout,
                                   &u.size);
    }
  }
  packet.copiedUploadBytes = op.textureUploadBytes;
  packet.encodedUploads = op.uploads.size();
}

// An explicit load op wins; the clear flag decides only where the op was left undefined.
wgpu::LoadOp load_op(wgpu::LoadOp op, bool clear) {
  if (op != wgpu::LoadOp::Undefined) return op;
  return clear ? wgpu::LoadOp::Clear : wgpu::LoadOp::Load;
}

// Group 1 is not touched here. A pass starts with no bind groups, and a custom draw may replace
// them, so encode_pass calls this in both cases.
void set_shared_bind_groups(const wgpu::RenderPassEncoder& pass) {
  const Resources& res = resources();
  pass.SetBindGroup(0, res.staticBindGroup, 0, nullptr);
  pass.SetBindGroup(2, gx::empty_texture_bind_group(), 0, nullptr);
}

RenderTargetLayout layout_of(const RenderPass& p) {
  RenderTargetLayout l;
  l.colorCount = p.colorAttachmentCount;
  for (uint32_t i = 0; i < l.colorCount && i < l.colors.size(); ++i) {
    const auto& a = p.colorAttachments[i];
    l.colors[i] = {a.kind, a.format, a.size.width, a.size.height};
  }
  // 0 stands for no depth or stencil attachment, the same meaning clear::create_pipeline gives it.
  l.depthFormat = (p.hasDepth || p.hasStencil) ? p.depthFormat : 0;
  l.sampleCount = p.sampleCount;
  finalize_render_target_layout(l);
  return l;
}

void encode_custom_draw(const wgpu::RenderPassEncoder& pass, const RenderPass& p, const Command& c) {
  const auto cmd = c.data.as<CustomDrawCommandData>();
  const std::optional<FoundDrawType> type = find_runtime_draw_type(cmd.type);
  // A type that is no longer found in the registry drops the draw without failing the frame.
  if (!type) return;
  const Resources& res = resources();
  const DrawContext context{webgpu::g_device,  webgpu::g_queue,    res.vertexBuffer, res.indexBuffer,
                            res.uniformBuffer, res.storageBuffer, layout_of(p)};
  type->draw(context, pass, cmd.payload.data(), cmd.size, type->userData);
}

void encode_encoder_task(const wgpu::CommandEncoder& encoder, FramePacket& packet, const EncoderTask& task) {
  const std::optional<FoundEncoderTaskType> type = find_runtime_encoder_task_type(task.type);
  if (!type) return;
  const Resources& res = resources();
  const EncoderTaskContext context{webgpu::g_device, webgpu::g_queue,   res.vertexBuffer,
                                   res.indexBuffer,  res.uniformBuffer, res.storageBuffer};
  type->encode(context, encoder, task.payload.data(), task.size, type->userData);
  if (!type->complete) return;
  // The callback runs after submission, when the task itself may be gone, so it takes its own copy
  // of the payload. The user pointer is copied as a pointer, so what it refers to must live until
  // then.
  packet.afterSubmit.push_back([payload = task.payload, size = task.size, complete = type->complete,
                                user = type->userData] {
    const EncoderTaskCompletionContext done{webgpu::g_device, webgpu::g_queue};
    complete(done, payload.data(), size, user);
  });
}

void copy_texture(const wgpu::CommandEncoder& encoder, const wgpu::Texture& from, wgpu::Origin3D fromOrigin,
                  const wgpu::Texture& to, wgpu::Origin3D toOrigin, wgpu::Extent3D size) {
  // Empty copies are dropped here, so callers may pass sizes that come out as 0.
  if (size.width == 0 || size.height == 0) return;
  wgpu::TexelCopyTextureInfo src{const_cast<wgpu::Texture*>(&from), 0, fromOrigin, wgpu::TextureAspect::All};
  wgpu::TexelCopyTextureInfo dst{const_cast<wgpu::Texture*>(&to), 0, toOrigin, wgpu::TextureAspect::All};
  encoder.CopyTextureToTexture(&src, &dst, &size);
}

// NaN and infinity fail the finite checks; a width or height of 0 passes.
bool usable_viewport(const webgpu::Viewport& v) {
  return std::isfinite(v.left) && std::isfinite(v.top) && std::isfinite(v.width) && std::isfinite(v.height) &&
         v.width >= 0 && v.height >= 0;
}

void encode_pass(const wgpu::CommandEncoder& encoder, const RenderPass& p, uint32_t index) {
  if (!p.sealed) return;
  // Conversions run before the skip test, so a skipped pass still produces its converted textures,
  // and before BeginRenderPass, because the encoder can take no other work while a pass is open.
  for (const tex_palette_conv::ConvRequest& request : p.paletteConversions) tex_palette_conv::run(encoder, request);
  // An EFB that was never sized has nothing to draw into.
  if (p.skip || p.colorAttachmentCount == 0 || p.width() == 0 || p.height() == 0) return;
  std::array<wgpu::RenderPassColorAttachment, 8> colors{};
  const uint32_t count = std::min<uint32_t>(p.colorAttachmentCount, 8);
  for (uint32_t i = 0; i < count; ++i) {
    const auto& a = p.colorAttachments[i];
    colors[i].view = const_cast<wgpu::TextureView*>(&a.view);
    colors[i].resolveTarget = a.resolveTarget ? const_cast<wgpu::TextureView*>(&a.resolveTarget) : nullptr;
    colors[i].loadOp = load_op(a.loadOp, a.clear);
    colors[i].storeOp = a.storeOp;
    colors[i].clearValue = {a.clearColor.x, a.clearColor.y, a.clearColor.z, a.clearColor.w};
  }
  wgpu::RenderPassDepthStencilAttachment depth;
  if (p.depthView) {
    depth.view = const_cast<wgpu::TextureView*>(&p.depthView);
    // WebGPU wants load and store ops left undefined for an aspect the attachment lacks, so depth
    // and stencil are decided separately.
    depth.depthLoadOp = p.hasDepth ? load_op(p.depthLoadOp, p.depthClear) : wgpu::LoadOp::Undefined;
    depth.depthStoreOp = p.hasDepth ? p.depthStoreOp : wgpu::StoreOp::Undefined;
    depth.depthClearValue = p.depthClearValue;
    depth.stencilLoadOp = p.hasStencil ? p.stencilLoadOp : wgpu::LoadOp::Undefined;
    depth.stencilStoreOp = p.hasStencil ? p.stencilStoreOp : wgpu::StoreOp::Undefined;
    depth.stencilClearValue = p.stencilClearValue;
  }
  const std::string label = pass_label(p.label, index);
  wgpu::RenderPassDescriptor desc;
  desc.label = label.c_str();
  desc.colorAttachmentCount = count;
  desc.colorAttachments = colors.data();
  desc.depthStencilAttachment = p.depthView ? &depth : nullptr;
  const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&desc);
  // A new pass has no pipeline set, even if the last one ended with the one needed next.
  g_currentPipeline = nullptr;
  set_shared_bind_groups(pass);
  const uint32_t W = p.width(), H = p.height();
  // The last values set are remembered so that they can be applied again after a custom draw.
  std::optional<webgpu::Viewport> viewport;
  std::optional<ClipRect> scissor;
  auto apply_viewport = [&](const webgpu::Viewport& v) {
    // A viewport the device would refuse would lose the whole frame: the
    // one before it stays in force.
    if (!usable_viewport(v)) {
      static std::once_flag once;
      std::call_once(once, [] { Log.warn("a viewport that is not finite or has a negative size was skipped"); });
      return;
    }
    pass.SetViewport(v.left, v.top, v.width, v.height, 0, 1);
  };
  auto apply_scissor = [&](const ClipRect& r) {
    // WebGPU rejects a scissor that reaches outside the attachments, so the rectangle is cut to
    // the pass size first.
    const ClipRect c = clamp_scissor(r, W, H);
    pass.SetScissorRect(uint32_t(c.x), uint32_t(c.y), uint32_t(c.width), uint32_t(c.height));
  };
  for (const Command& c : p.commands) {
    switch (c.type) {
      case CommandType::SetViewport:
        viewport = c.data.as<webgpu::Viewport>();
        apply_viewport(*viewport);
        break;
      case CommandType::SetScissor:
        scissor = c.data.as<ClipRect>();
        apply_scissor(*scissor);
        break;
      case CommandType::Draw: {
        // The command is read in place, without copying its payload out. A draw without an encode
        // function is passed over.
        const auto* d = reinterpret_cast<const DrawCommandData*>(c.data.bytes.data());
        if (d->encode) d->encode(d->payload.data(), pass, p);
        break;
      }
      case CommandType::CustomDraw:
        encode_custom_draw(pass, p, c);
        // Custom draws may change any state: set it again after one.
        g_currentPipeline = nullptr;
        set_shared_bind_groups(pass);
        if (viewport) apply_viewport(*viewport);
        if (scissor) apply_scissor(*scissor);
        break;
      default: break;
    }
  }
  // The copies below are encoder commands, which cannot be recorded inside an open pass. Coming
  // after it, they also read the finished and resolved targets.
  pass.End();
  if (p.copyDestination) encode_efb_copy(encoder, p);
  const wgpu::Extent3D passSize{W, H, 1};
  if (p.snapshotColor) copy_texture(encoder, p.colorTexture, {}, p.snapshotColor, {}, passSize);
  // Depth goes through its own conversion helper, which is told the sample count, and not through
  // a plain texture copy.
  if (p.snapshotDepth) tex_copy_conv::snapshot_depth(encoder, p.depthCopyView, p.sampleCount, p.snapshotDepth);
  if (p.snapshotNormal) copy_texture(encoder, p.normalTexture, {}, p.snapshotNormal, {}, passSize);
  // Without a separate source the pass's colour texture is used. The rows land in the target from
  // xfbFirstLine down.
  if (p.xfbTarget)
    copy_texture(encoder, p.xfbSource ? p.xfbSource : p.colorTexture, {p.xfbSourceX, p.xfbSourceY, 0}, p.xfbTarget,
                 {0, p.xfbFirstLine, 0}, {p.xfbWidth, p.xfbHeight, 1});
}

}  // namespace

// The index keeps labels apart: index 3 gives "Render pass 3" with no label, or "Shadow 3" with
// the label "Shadow".
std::string pass_label(const std::string& label, uint32_t index) {
  return label.empty() ? fmt::format("Render pass {}", index) : fmt::format("{} {}", label, index);
}

// The origin is clamped first, so that width - x and height - y cannot wrap below 0. On a target
// 640 wide, x = 600 with width 100 becomes width 40, and x = 700 becomes x = 640 with width 0, an
// empty scissor that draws nothing.
ClipRect clamp_scissor(const ClipRect& r, uint32_t width, uint32_t height) {
  const uint32_t x = std::min(uint32_t(r.x), width), y = std::min(uint32_t(r.y), height);
  const uint32_t w = std::min(width - x, uint32_t(r.width)), h = std::min(height - y, uint32_t(r.height));
  return {int32_t(x), int32_t(y), int32_t(w), int32_t(h)};
}

// Used twice for a copy: efb_copy_kind weighs it when choosing the method, and encode_efb_copy
// uses it to pick the depth view over the colour view as the source.
bool is_depth_copy_format(uint32_t format) {
  switch (format) {
    case 0x11: case 0x13: case 0x16: case 0x30: case 0x39: case 0x3A: case 0x3C: return true;
    default: return false;
  }
}

// The order matters: a format that needs conversion is converted, scaled or not. A
// texture-to-texture copy can neither scale nor change format, so 640x528 into 320x264, or
// differing formats, becomes a blit. At equal size and format, a pixel format other than
// GX_PF_RGBA6_Z24 still takes the blit unless the copy format is a depth one.
EfbCopyKind efb_copy_kind(const EfbCopyChoice& c) {
  if (c.needsConversion) return EfbCopyKind::Convert;
  const bool depth = is_depth_copy_format(c.copyFormat);
  if (c.scaled || (c.pixelFormat != GX_PF_RGBA6_Z24 && !depth) || c.destinationFormat != c.efbFormat)
    return EfbCopyKind::Blit;
  return EfbCopyKind::Copy;
}

// Needs copyDestination to be set, which encode_pass checks, and must run after the render pass
// has ended, since it records copies and passes of its own.
void encode_efb_copy(const wgpu::CommandEncoder& encoder, const RenderPass& p) {
  const TextureObject& dst = *p.copyDestination;
  // An empty rectangle means the whole destination texture.
  const bool rect = p.copyDestRect.width > 0 && p.copyDestRect.height > 0;
  const uint32_t dw = rect ? uint32_t(p.copyDestRect.width) : dst.width;
  const uint32_t dh = rect ? uint32_t(p.copyDestRect.height) : dst.height;
  const bool depth = is_depth_copy_format(p.copyFormat);
  EfbCopyChoice choice;
  choice.needsConversion = tex_copy_conv::needs_conversion(p.copyFormat);
  choice.copyFormat = p.copyFormat;
  choice.pixelFormat = p.copyPixelFormat;
  choice.scaled = dw != uint32_t(p.copySource.width) || dh != uint32_t(p.copySource.height);
  // A destination without a texture reports format 0, which no real EFB format equals, so it is
  // not given a plain copy.
  choice.destinationFormat = dst.texture ? uint32_t(dst.texture.GetFormat()) : 0;
  choice.efbFormat = p.colorAttachments[0].format;
  const EfbCopyKind kind = efb_copy_kind(choice);
  if (kind == EfbCopyKind::Copy) {
    if (!dst.texture) return;
    copy_texture(encoder, p.colorTexture, {uint32_t(p.copySource.x), uint32_t(p.copySource.y), 0}, dst.texture,
                 rect ? wgpu::Origin3D{uint32_t(p.copyDestRect.x), uint32_t(p.copyDestRect.y), 0} : wgpu::Origin3D{},
                 {uint32_t(p.copySource.width), uint32_t(p.copySource.height), 1});
    return;
  }
  wgpu::TextureView source = p.colorView;
  if (depth) {
    source = p.depthCopyView;
    // A multisampled depth target is first resolved into a single-sample view, recorded on the
    // encoder ahead of the conversion that reads it. Without that view there is nothing to convert
    // from, hence the fatal error.
    if (p.sampleCount > 1) {
      source = tex_copy_conv::resolve_depth_ms(encoder, p.depthCopyView, p.width(), p.height());
      if (!source) Log.fatal("Depth tex copies from multisampled EFB targets are not supported");
    }
  }
  tex_copy_conv::ConvRequest request;
  request.format = p.copyFormat;
  request.source = source;
  request.uniformBuffer = resources().uniformBuffer;
  request.uniformOffset = p.copyUniform.offset;
  request.uniformSize = p.copyUniform.size;
  request.destination = p.copyDestination;
  // At equal size texels map one to one, so filtering is asked for only when the copy scales.
  request.linearFilter = choice.scaled;
  request.rect = {p.copyDestRect.x, p.copyDestRect.y, p.copyDestRect.width, p.copyDestRect.height};
  if (kind == EfbCopyKind::Convert)
    tex_copy_conv::run(encoder, request);
  else
    tex_copy_conv::blit(encoder, request);
}

// Ops must come in capture order, because their byte counts are running totals compared with what
// the packet has copied. An op that ends at 4096 vertex bytes when 4096 are copied needs nothing
// new. The staging copy comes before the op's own commands, which read that data.
void encode_op(const wgpu::CommandEncoder& encoder, FramePacket& packet, const FrameOp& op) {
  if (op.vertexBytes > packet.copiedVertexBytes || op.uniformBytes > packet.copiedUniformBytes ||
      op.indexBytes > packet.copiedIndexBytes || op.storageBytes > packet.copiedStorageBytes ||
      op.uploads.size() > packet.encodedUploads)
    copy_staging(packet, op);
  switch (op.type) {
    case FrameOpType::RenderPass:
      if (op.pass) encode_pass(encoder, *op.pass, op.index);
      break;
    case FrameOpType::TextureCopy:
      if (op.textureCopy) {
        const TextureCopy& c = *op.textureCopy;
        const wgpu::TexelCopyTextureInfo src = c.source.info(), dst = c.destination.info();
        encoder.CopyTextureToTexture(&src, &dst, &c.size);
      }
      break;
    case FrameOpType::EncoderTask:
      if (op.encoderTask) encode_encoder_task(encoder, packet, *op.encoderTask);
      break;
    case FrameOpType::Readback:
      // An op without its payload is skipped, here as in the other cases, and the rest of the
      // frame is still encoded.
      if (op.readback && op.readback->job) readback::gpu::encode_job(encoder, packet, op.readback->job);
      break;
    case FrameOpType::Resample:
      if (op.resample)
        webgpu::resample(encoder, op.resample->source, op.resample->target, resources().uniformBuffer,
                         op.resample->uniform.offset);
      break;
    default: break;
  }
}

}  // namespace zezedo::gfx::detail
