// Encoding of the frame's ops on the render worker, in capture order.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <mutex>
#include <optional>

#include "gfx/custom_types.hpp"
#include "gfx/frame.hpp"
#include "gfx/pipeline_cache.hpp"
#include "gx/pipeline.hpp"
#include "gfx/recorder.hpp"
#include "logging.hpp"
#include "webgpu/render_texture.hpp"

namespace zezedo::gfx::detail {
namespace {

constexpr Module Log{"zezedo::gfx"};
constexpr uint32_t GX_PF_RGBA6_Z24 = 1;

// Clears the two low bits: 10 becomes 8. With 3 added first it rounds up, so 10 becomes 12.
uint32_t floor4(uint32_t n) { return n & ~3u; }

// Copies what the op needs beyond what earlier ops copied: each range in
// whole words, so a partial word is sent again with the next op.
void copy_staging(FramePacket& packet, const FrameOp& op) {
  const Resources& res = resources();
  // need is a running total over the frame, and copied is a reference into the packet, so the
  // update at the end of the loop carries over to the next op.
  struct Item {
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
    // WebGPU takes buffer writes only at offsets and sizes that are multiples of 4. With 10 bytes
    // copied and 18 needed, bytes 8 up to 20 go out; the next op starts again at 16, so bytes 18
    // and 19 are sent once more after they have been filled.
    const uint32_t from = floor4(i.copied), to = floor4(i.need + 3);
    copy_staging_to_buffer(packet.stagingIndex, i.range, from, to - from, i.buffer);
    i.copied = i.need;
  }
  const StagingBuffer& staging = staging_buffer(packet.stagingIndex);
  // op.uploads holds the frame's uploads so far, not just this op's. encodedUploads marks where
  // the last op stopped, so each upload is encoded once.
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
      // The offset is already added to the data pointer below; left in the layout as well, it
      // would be counted twice.
      layout.offset = 0;
      const uint64_t bytes = uint64_t(layout.bytesPerRow) * layout.rowsPerImage * std::max(1u, u.size.depthOrArrayLayers);
      // bytes counts each row at full pitch, so it can reach past the last row's data; the cap
      // keeps the read within staging.
      webgpu::g_queue.WriteTexture(&destination, staging.data + offset, std::min(bytes, staging.size - offset), &layout,
                                   &u.size);
    }
  }
  packet.copiedUploadBytes = op.textureUploadBytes;
  packet.encodedUploads = op.uploads.size();
}

// An explicit op wins; the clear flag decides only when the op is Undefined.
wgpu::LoadOp load_op(wgpu::LoadOp op, bool clear) {
  if (op != wgpu::LoadOp::Undefined) return op;
  return clear ? wgpu::LoadOp::Clear : wgpu::LoadOp::Load;
}

// WebGPU starts a pass with no pipeline and no bind groups set, so this has to run before the
// pass's first draw. It sets groups 0 and 2 alone.
void set_shared_bind_groups(const wgpu::RenderPassEncoder& pass) {
  forget_bound_pipeline();
  const Resources& res = resources();
  pass.SetBindGroup(0, res.staticBindGroup, 0, nullptr);
  pass.SetBindGroup(2, gx::empty_texture_bind_group(), 0, nullptr);
}

void copy_texture(const wgpu::CommandEncoder& encoder, const wgpu::Texture& from, wgpu::Origin3D fromOrigin,
                  const wgpu::Texture& to, wgpu::Origin3D toOrigin, wgpu::Extent3D size) {
  if (size.width == 0 || size.height == 0) return;
  wgpu::TexelCopyTextureInfo src{const_cast<wgpu::Texture*>(&from), 0, fromOrigin, wgpu::TextureAspect::All};
  wgpu::TexelCopyTextureInfo dst{const_cast<wgpu::Texture*>(&to), 0, toOrigin, wgpu::TextureAspect::All};
  encoder.CopyTextureToTexture(&src, &dst, &size);
}

// A zero width or height passes; NaN and the infinities fail isfinite.
bool usable_viewport(const webgpu::Viewport& v) {
  return std::isfinite(v.left) && std::isfinite(v.top) && std::isfinite(v.width) && std::isfinite(v.height) &&
         v.width >= 0 && v.height >= 0;
}

// Records one sealed pass: the attachments, then the commands in order, then the copies that read
// its result. Those copies sit at the end of this function, so an early return drops them along
// with the draws and clears.
void encode_pass(const wgpu::CommandEncoder& encoder, const RenderPass& p, uint32_t index) {
  if (!p.sealed) return;
  if (!p.paletteConversions.empty()) {
    static std::once_flag once;
    std::call_once(once, [] { Log.warn("palette conversions are not encoded yet; their textures stay as they were"); });
  }
  // An EFB that was never sized has nothing to draw into.
  if (p.skip || p.colorAttachmentCount == 0 || p.width() == 0 || p.height() == 0) return;
  std::array<wgpu::RenderPassColorAttachment, 8> colors{};
  const uint32_t count = std::min<uint32_t>(p.colorAttachmentCount, 8);
  for (uint32_t i = 0; i < count; ++i) {
    const auto& a = p.colorAttachments[i];
    // The descriptors hold pointers into p and into locals of this function, which have to stay
    // alive until BeginRenderPass returns.
    colors[i].view = const_cast<wgpu::TextureView*>(&a.view);
    colors[i].resolveTarget = a.resolveTarget ? const_cast<wgpu::TextureView*>(&a.resolveTarget) : nullptr;
    colors[i].loadOp = load_op(a.loadOp, a.clear);
    colors[i].storeOp = a.storeOp;
    colors[i].clearValue = {a.clearColor.x, a.clearColor.y, a.clearColor.z, a.clearColor.w};
  }
  wgpu::RenderPassDepthStencilAttachment depth;
  if (p.depthView) {
    depth.view = const_cast<wgpu::TextureView*>(&p.depthView);
    // WebGPU wants the load and store ops left undefined for an aspect the format lacks, so depth
    // and stencil are each gated on their own flag. Depth falls back to its clear flag through
    // load_op; stencil passes its op as it stands.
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
  set_shared_bind_groups(pass);
  const uint32_t W = p.width(), H = p.height();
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
        const auto* d = reinterpret_cast<const DrawCommandData*>(c.data.bytes.data());
        if (d->encode) d->encode(d->payload.data(), pass, p);
        break;
      }
      case CommandType::CustomDraw:
        // Custom draws may change any state: set it again after one.
        set_shared_bind_groups(pass);
        if (viewport) apply_viewport(*viewport);
        if (scissor) apply_scissor(*scissor);
        break;
      default: break;
    }
  }
  // WebGPU does not allow texture copies while a pass is open, so End comes first; the copies then
  // see what the pass drew.
  pass.End();
  if (p.copyDestination) encode_efb_copy(encoder, p);
  const wgpu::Extent3D passSize{W, H, 1};
  if (p.snapshotColor) copy_texture(encoder, p.colorTexture, {}, p.snapshotColor, {}, passSize);
  if (p.snapshotNormal) copy_texture(encoder, p.normalTexture, {}, p.snapshotNormal, {}, passSize);
  // The source is xfbSource if one is set and the pass's colour texture otherwise. xfbFirstLine
  // shifts only the destination.
  if (p.xfbTarget)
    copy_texture(encoder, p.xfbSource ? p.xfbSource : p.colorTexture, {p.xfbSourceX, p.xfbSourceY, 0}, p.xfbTarget,
                 {0, p.xfbFirstLine, 0}, {p.xfbWidth, p.xfbHeight, 1});
}

}  // namespace

// An unlabelled pass with index 3 becomes "Render pass 3"; one labelled "EFB" becomes "EFB 3".
std::string pass_label(const std::string& label, uint32_t index) {
  return label.empty() ? fmt::format("Render pass {}", index) : fmt::format("{} {}", label, index);
}

// Cuts a rectangle to the target, as WebGPU refuses a scissor that reaches outside the
// attachments. At 640 by 480, x 600 with width 100 keeps a width of 40, and x 700 becomes 640 with
// width 0. The origin is clamped first so that width - x cannot wrap.
ClipRect clamp_scissor(const ClipRect& r, uint32_t width, uint32_t height) {
  const uint32_t x = std::min(uint32_t(r.x), width), y = std::min(uint32_t(r.y), height);
  const uint32_t w = std::min(width - x, uint32_t(r.width)), h = std::min(height - y, uint32_t(r.height));
  return {int32_t(x), int32_t(y), int32_t(w), int32_t(h)};
}

// The copy formats that efb_copy_kind counts as depth, which lets them take the direct copy
// whatever the pixel format is.
bool is_depth_copy_format(uint32_t format) {
  switch (format) {
    case 0x11: case 0x13: case 0x16: case 0x30: case 0x39: case 0x3A: case 0x3C: return true;
    default: return false;
  }
}

// A conversion outranks the rest. A plain copy needs equal sizes, equal GPU formats, and either
// the GX_PF_RGBA6_Z24 pixel format or a depth copy format: with pixel format 0, copy format 0x16
// can be a Copy while 0x06 is a Blit.
EfbCopyKind efb_copy_kind(const EfbCopyChoice& c) {
  if (c.needsConversion) return EfbCopyKind::Convert;
  const bool depth = is_depth_copy_format(c.copyFormat);
  if (c.scaled || (c.pixelFormat != GX_PF_RGBA6_Z24 && !depth) || c.destinationFormat != c.efbFormat)
    return EfbCopyKind::Blit;
  return EfbCopyKind::Copy;
}

void encode_efb_copy(const wgpu::CommandEncoder& encoder, const RenderPass& p) {
  const TextureObject& dst = *p.copyDestination;
  // A destination rectangle without area stands for the whole texture: the texture's size is then
  // compared with the source, and the copy lands at the origin.
  const bool rect = p.copyDestRect.width > 0 && p.copyDestRect.height > 0;
  const uint32_t dw = rect ? uint32_t(p.copyDestRect.width) : dst.width;
  const uint32_t dh = rect ? uint32_t(p.copyDestRect.height) : dst.height;
  EfbCopyChoice choice;
  choice.copyFormat = p.copyFormat;
  choice.pixelFormat = p.copyPixelFormat;
  choice.scaled = dw != uint32_t(p.copySource.width) || dh != uint32_t(p.copySource.height);
  const wgpu::Texture* gpu = dst.texture ? &dst.texture : nullptr;
  choice.destinationFormat = gpu ? uint32_t(gpu->GetFormat()) : 0;
  choice.efbFormat = p.colorAttachments[0].format;
  const EfbCopyKind kind = efb_copy_kind(choice);
  if (kind != EfbCopyKind::Copy || !gpu) {
    static std::once_flag once;
    std::call_once(once, [] { Log.warn("EFB copies that need a conversion or a blit are not encoded yet"); });
    return;
  }
  copy_texture(encoder, p.colorTexture, {uint32_t(p.copySource.x), uint32_t(p.copySource.y), 0}, *gpu,
               rect ? wgpu::Origin3D{uint32_t(p.copyDestRect.x), uint32_t(p.copyDestRect.y), 0} : wgpu::Origin3D{},
               {uint32_t(p.copySource.width), uint32_t(p.copySource.height), 1});
}

// Data goes ahead of the op that reads it. Buffer writes go through the queue and so precede the
// frame's command buffer, which is submitted later. Uploads that come from a GPU buffer are
// recorded in the encoder, which has to happen before the op opens a pass.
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
    case FrameOpType::Resample:
      // The resample reads its uniforms from the shared buffer at this offset, so it depends on
      // the copy_staging call above.
      if (op.resample)
        webgpu::resample(encoder, op.resample->source, op.resample->target, resources().uniformBuffer,
                         op.resample->uniform.offset);
      break;
    default: {
      static std::once_flag once;
      std::call_once(once, [] { Log.warn("encoder tasks and readbacks are not encoded yet"); });
      break;
    }
  }
}

}  // namespace zezedo::gfx::detail
