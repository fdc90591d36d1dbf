// Command encoders, passes, the queue and buffer mapping. Encoding errors
// are kept on the encoder and reported once at Finish, as the standard has it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal.h"

namespace wgpu {
using namespace detail;

namespace detail {

// Holds a reference to an object the recorded commands point at, so it stays alive as long as the
// list does. Null is ignored. Just the last entry is compared, so using one object many times in a
// row adds one reference, while A, B, A adds three; the repeats cost memory but change nothing.
void CommandEncoderObj::keep(Object* o) {
  if (!o) return;
  if (!list.keep.empty() && list.keep.back().get() == o) return;
  list.keep.push_back(Ref<Object>(o));
}
// Besides keeping the buffer alive, this puts it in the list that Queue::Submit locks and checks
// for destroyed or mapped buffers. A command whose buffer skips this call would escape those
// checks. The entries are raw pointers that rely on the reference taken by keep, and Submit
// removes the repeats left here.
void CommandEncoderObj::useBuffer(BufferObj* b) {
  keep(b);
  if (list.buffersUsed.empty() || list.buffersUsed.back() != b) list.buffersUsed.push_back(b);
}
// The texture counterpart of useBuffer: Submit walks texturesUsed to refuse command buffers whose
// textures were destroyed after recording.
void CommandEncoderObj::useTexture(TextureObj* t) {
  keep(t);
  if (list.texturesUsed.empty() || list.texturesUsed.back() != t) list.texturesUsed.push_back(t);
}

}  // namespace detail

// Formats a start and a length, not a start and an end: offset 16 and size 64 give "[16, +64)". No
// sum is formed, so even out-of-range values print as they were passed.
static std::string range(uint64_t offset, uint64_t size) {
  return "[" + std::to_string(offset) + ", +" + std::to_string(size) + ")";
}

// The encoder holds a reference to its device, through which later errors are reported and limits
// are read. A null descriptor just leaves the label unset.
CommandEncoder Device::CreateCommandEncoder(const CommandEncoderDescriptor* desc) const {
  auto* e = new CommandEncoderObj;
  e->device = Ref<DeviceObj>(obj_);
  if (desc) e->label = labelOf(desc->label);
  return adopt<CommandEncoder>(e);
}

// Fails the encoder when a pass is open or it is finished; true when it may record.
static bool encoderOpen(CommandEncoderObj* e, const char* what) {
  // After Finish the stored first error has already been reported and will not be looked at again,
  // so this misuse goes straight to the device instead of through fail.
  if (e->finished) {
    e->device->validation(describe(e) + ": " + what + " after Finish");
    return false;
  }
  // While a pass is open its commands go into the same list, so an encoder-level command here
  // would land in the middle of the pass. The error is stored and comes out at Finish.
  if (e->openPass) {
    e->fail(std::string(what) + " while " + describe(e->openPass) + " is open");
    return false;
  }
  return true;
}

// Copies --------------------------------------------------------------------------

void CommandEncoder::CopyBufferToBuffer(const Buffer& src, uint64_t srcOffset, const Buffer& dst, uint64_t dstOffset,
                                        uint64_t size) const {
  // The checks use what is fixed about the buffers: validity, usage and size. Whether one is
  // destroyed or mapped can still change before the work is submitted, so that is left to
  // Queue::Submit.
  CommandEncoderObj* e = obj_;
  if (!encoderOpen(e, "CopyBufferToBuffer")) return;
  BufferObj* s = src.Get();
  BufferObj* d = dst.Get();
  if (!s || !d || !s->valid || !d->valid) return e->fail("CopyBufferToBuffer with an invalid buffer");
  // An offset past the end gives size 0 rather than a wrapped subtraction; the range check below
  // then refuses the offset itself. With a buffer of 256 bytes and offset 64 the size becomes 192.
  if (size == kWholeSize) size = srcOffset <= s->size ? s->size - srcOffset : 0;
  if (!HasFlag(s->usage, BufferUsage::CopySrc)) return e->fail("CopyBufferToBuffer: " + describe(s) + " lacks CopySrc");
  if (!HasFlag(d->usage, BufferUsage::CopyDst)) return e->fail("CopyBufferToBuffer: " + describe(d) + " lacks CopyDst");
  if (size % 4 || srcOffset % 4 || dstOffset % 4) return e->fail("CopyBufferToBuffer: offsets and size must be multiples of 4");
  // Compared by subtraction because srcOffset + size could wrap around in 64 bits and look small.
  // The first test has to come first: it guarantees that s->size - srcOffset does not go below
  // zero.
  if (srcOffset > s->size || size > s->size - srcOffset)
    return e->fail("CopyBufferToBuffer reads " + range(srcOffset, size) + " beyond " + describe(s) + " of size " + std::to_string(s->size));
  if (dstOffset > d->size || size > d->size - dstOffset)
    return e->fail("CopyBufferToBuffer writes " + range(dstOffset, size) + " beyond " + describe(d) + " of size " + std::to_string(d->size));
  // Half-open ranges overlap when each starts before the other ends. Copying 16 bytes from 0 to 16
  // passes, as 16 < 16 is false; copying them from 0 to 12 fails. The sums cannot wrap, since both
  // ranges were found to lie inside the buffer.
  if (s == d && srcOffset < dstOffset + size && dstOffset < srcOffset + size)
    return e->fail("CopyBufferToBuffer: source and destination ranges of " + describe(s) + " overlap");
  // Reached once nothing is left to refuse, so a rejected copy leaves neither a command nor a use
  // behind. The command itself holds raw pointers, which these two calls keep alive.
  e->useBuffer(s);
  e->useBuffer(d);
  e->list.commands.push_back(CmdCopyBufferToBuffer{s, srcOffset, d, dstOffset, size});
}

// Checks a texture region of a copy; "" when it is inside the texture.
static std::string checkRegion(const TexelCopyTextureInfo& t, const Extent3D& size, TextureUsage usage, const char* op) {
  // Both the pointer to the handle and the handle's own object may be null. Callers dereference
  // t.texture after an empty result, so this check must stay ahead of everything else.
  TextureObj* tex = t.texture ? t.texture->Get() : nullptr;
  if (!tex || !tex->valid) return std::string(op) + " with an invalid texture";
  if (tex->destroyed) return std::string(op) + ": " + describe(tex) + " was destroyed";
  if (!HasFlag(tex->desc.usage, usage))
    return std::string(op) + ": " + describe(tex) + " lacks " + (usage == TextureUsage::CopySrc ? "CopySrc" : "CopyDst");
  const auto& td = tex->desc;
  if (t.mipLevel >= td.mipLevelCount) return std::string(op) + ": mip level " + std::to_string(t.mipLevel) + " is not in " + describe(tex);
  uint32_t w = mipSize(td.size.width, t.mipLevel), h = mipSize(td.size.height, t.mipLevel);
  const FormatInfo& fi = formatInfo(td.format);
  // Block-compressed mips are stored in whole 4x4 blocks, so the limits are rounded up: a mip 10
  // texels wide counts as 12, and a 2x2 mip is copied as a 4x4 region. Without the rounding the
  // last partial block could not be reached, because the region itself must be a multiple of 4.
  if (fi.compressed) {
    w = (w + 3) & ~3u;
    h = (h + 3) & ~3u;
    if (t.origin.x % 4 || t.origin.y % 4 || size.width % 4 || size.height % 4)
      return std::string(op) + ": a compressed region must be whole 4x4 blocks";
  }
  // The sums are widened to 64 bits so that a huge origin cannot wrap: x = 4294967295 with width 2
  // would come to 1 in 32 bits and pass.
  if (uint64_t(t.origin.x) + size.width > w || uint64_t(t.origin.y) + size.height > h ||
      uint64_t(t.origin.z) + size.depthOrArrayLayers > td.size.depthOrArrayLayers)
    return std::string(op) + ": region (" + std::to_string(t.origin.x) + ", " + std::to_string(t.origin.y) + ", " +
           std::to_string(t.origin.z) + ") + " + std::to_string(size.width) + "x" + std::to_string(size.height) + "x" +
           std::to_string(size.depthOrArrayLayers) + " is outside mip " + std::to_string(t.mipLevel) + " of " + describe(tex) +
           " (" + std::to_string(w) + "x" + std::to_string(h) + ")";
  // Formats with both depth and stencil hold two separate planes, and one linear layout cannot
  // describe both, so All is refused for them. A format with one of the two may use All.
  if ((fi.depth || fi.stencil) && t.aspect == TextureAspect::All && fi.depth && fi.stencil)
    return std::string(op) + ": copies of " + describe(tex) + " must name one aspect";
  return "";
}

// Bytes a buffer must hold for a linear texel layout; "" when it does.
static std::string checkLayout(const TexelCopyBufferLayout& l, uint64_t bufferSize, TextureFormat format, const Extent3D& size,
                               bool pitch256, const char* op, const std::string& who) {
  // Sizes are counted in blocks, rounding up, so one formula serves plain and compressed formats.
  // A width of 10 with 4-wide blocks of 16 bytes gives 3 blocks and rowBytes 48; with 1x1 blocks
  // the width is used as it is.
  const FormatInfo& fi = formatInfo(format);
  uint32_t bw = fi.blockW, bh = fi.blockH;
  uint64_t rowBytes = uint64_t((size.width + bw - 1) / bw) * fi.blockBytes;
  uint32_t rows = (size.height + bh - 1) / bh;
  // The 256-byte row pitch and the offset alignment apply to copies that go through a GPU buffer.
  // Queue::WriteTexture passes pitch256 as false, so its rows may be packed tightly.
  if (pitch256 && l.bytesPerRow != kCopyStrideUndefined && l.bytesPerRow % 256)
    return std::string(op) + ": bytesPerRow " + std::to_string(l.bytesPerRow) + " is not a multiple of 256";
  if (pitch256 && l.offset % fi.blockBytes) return std::string(op) + ": offset is not a multiple of the texel size";
  // With one row in one image the stride is not used to find another row, so it may stay
  // undefined; otherwise there is no way to tell where the next row starts.
  if ((rows > 1 || size.depthOrArrayLayers > 1) && l.bytesPerRow == kCopyStrideUndefined)
    return std::string(op) + ": bytesPerRow is needed for more than one row";
  if (l.bytesPerRow != kCopyStrideUndefined && size.width && l.bytesPerRow < rowBytes)
    return std::string(op) + ": bytesPerRow " + std::to_string(l.bytesPerRow) + " is less than a row's " + std::to_string(rowBytes);
  // An undefined rowsPerImage stands for the copy's own row count, which is enough for a single
  // image. For several images the caller has to state it, as the next check demands.
  uint32_t rowsPerImage = l.rowsPerImage == kCopyStrideUndefined ? rows : l.rowsPerImage;
  if (size.depthOrArrayLayers > 1 && l.rowsPerImage == kCopyStrideUndefined)
    return std::string(op) + ": rowsPerImage is needed for more than one image";
  if (rowsPerImage < rows) return std::string(op) + ": rowsPerImage is less than the copy's rows";
  uint64_t need = 0;
  // An empty copy needs no bytes. The test also keeps the "- 1" terms below from wrapping when a
  // count is zero.
  if (size.width && size.height && size.depthOrArrayLayers) {
    uint64_t bpr = l.bytesPerRow == kCopyStrideUndefined ? rowBytes : l.bytesPerRow;
    // Full images before the last, full rows before the last row, then just the texels of that
    // row, so the tail padding need not exist. For 100x3 texels of 4 bytes in 2 layers, with
    // bytesPerRow 512 and rowsPerImage 4: 512*4*1 + 512*2 + 400 = 3472 bytes.
    need = bpr * rowsPerImage * (size.depthOrArrayLayers - 1) + bpr * (rows - 1) + rowBytes;
  }
  // The offset is tested first so that bufferSize - l.offset cannot wrap. An offset past the end
  // is refused even for an empty copy.
  if (l.offset > bufferSize || need > bufferSize - l.offset)
    return std::string(op) + " needs " + range(l.offset, need) + " of " + who + " of size " + std::to_string(bufferSize);
  return "";
}

void CommandEncoder::CopyBufferToTexture(const TexelCopyBufferInfo* src, const TexelCopyTextureInfo* dst, const Extent3D* size) const {
  CommandEncoderObj* e = obj_;
  if (!encoderOpen(e, "CopyBufferToTexture")) return;
  // The info's buffer is a pointer to a handle, so both the pointer and the handle are tested for
  // null. The error strings are built up in err and stored once, after the texture and the layout
  // have been looked at.
  BufferObj* b = src->buffer ? src->buffer->Get() : nullptr;
  if (!b || !b->valid) return e->fail("CopyBufferToTexture with an invalid buffer");
  if (!HasFlag(b->usage, BufferUsage::CopySrc)) return e->fail("CopyBufferToTexture: " + describe(b) + " lacks CopySrc");
  std::string err = checkRegion(*dst, *size, TextureUsage::CopyDst, "CopyBufferToTexture");
  // The texture may be dereferenced here because an empty result from checkRegion means it exists
  // and is valid. The order is region first, then sample count and format, then the byte layout.
  if (err.empty()) {
    TextureObj* t = dst->texture->Get();
    if (t->desc.sampleCount > 1) err = "CopyBufferToTexture: " + describe(t) + " is multisampled";
    else if (formatInfo(t->desc.format).depth && t->desc.format != TextureFormat::Depth16Unorm)
      err = "CopyBufferToTexture: depth of " + describe(t) + " cannot be written by a copy";
    else err = checkLayout(src->layout, b->size, t->desc.format, *size, true, "CopyBufferToTexture", describe(b));
  }
  if (!err.empty()) return e->fail(err);
  TextureObj* t = dst->texture->Get();
  e->useBuffer(b);
  e->useTexture(t);
  e->list.commands.push_back(CmdCopyBufferToTexture{b, src->layout, {t, dst->mipLevel, dst->origin, dst->aspect}, *size});
}

void CommandEncoder::CopyTextureToBuffer(const TexelCopyTextureInfo* src, const TexelCopyBufferInfo* dst, const Extent3D* size) const {
  CommandEncoderObj* e = obj_;
  if (!encoderOpen(e, "CopyTextureToBuffer")) return;
  BufferObj* b = dst->buffer ? dst->buffer->Get() : nullptr;
  if (!b || !b->valid) return e->fail("CopyTextureToBuffer with an invalid buffer");
  if (!HasFlag(b->usage, BufferUsage::CopyDst)) return e->fail("CopyTextureToBuffer: " + describe(b) + " lacks CopyDst");
  std::string err = checkRegion(*src, *size, TextureUsage::CopySrc, "CopyTextureToBuffer");
  if (err.empty()) {
    TextureObj* t = src->texture->Get();
    // Depth24Plus has no defined byte layout for its depth, so that depth cannot be read into a
    // buffer. The stencil of Depth24PlusStencil8 can, provided the caller names StencilOnly.
    if (t->desc.sampleCount > 1) err = "CopyTextureToBuffer: " + describe(t) + " is multisampled";
    else if (t->desc.format == TextureFormat::Depth24Plus || (t->desc.format == TextureFormat::Depth24PlusStencil8 && src->aspect != TextureAspect::StencilOnly))
      err = "CopyTextureToBuffer: the depth of " + describe(t) + " cannot be copied";
    else err = checkLayout(dst->layout, b->size, t->desc.format, *size, true, "CopyTextureToBuffer", describe(b));
  }
  if (!err.empty()) return e->fail(err);
  TextureObj* t = src->texture->Get();
  e->useBuffer(b);
  e->useTexture(t);
  e->list.commands.push_back(CmdCopyTextureToBuffer{{t, src->mipLevel, src->origin, src->aspect}, b, dst->layout, *size});
}

void CommandEncoder::CopyTextureToTexture(const TexelCopyTextureInfo* src, const TexelCopyTextureInfo* dst, const Extent3D* size) const {
  CommandEncoderObj* e = obj_;
  if (!encoderOpen(e, "CopyTextureToTexture")) return;
  std::string err = checkRegion(*src, *size, TextureUsage::CopySrc, "CopyTextureToTexture");
  // The second region is looked at just when the first one passed, so the message names the first
  // problem found. Each side is checked for its own usage, CopySrc or CopyDst.
  if (err.empty()) err = checkRegion(*dst, *size, TextureUsage::CopyDst, "CopyTextureToTexture");
  if (err.empty()) {
    TextureObj* s = src->texture->Get();
    TextureObj* d = dst->texture->Get();
    // A texel copy moves raw bits, so the sides must agree in sample count and in format. The one
    // difference allowed is between a format and its sRGB twin, whose bits are laid out alike.
    if (s->desc.sampleCount != d->desc.sampleCount) err = "CopyTextureToTexture: sample counts differ";
    else if (s->desc.format != d->desc.format && !isSrgbPair(s->desc.format, d->desc.format))
      err = "CopyTextureToTexture: formats " + std::string(ToString(s->desc.format)) + " and " + std::string(ToString(d->desc.format)) + " differ";
    else if (s == d && src->mipLevel == dst->mipLevel &&
             src->origin.z < dst->origin.z + size->depthOrArrayLayers && dst->origin.z < src->origin.z + size->depthOrArrayLayers)
      err = "CopyTextureToTexture: source and destination are the same subresource";
  }
  if (!err.empty()) return e->fail(err);
  TextureObj* s = src->texture->Get();
  TextureObj* d = dst->texture->Get();
  e->useTexture(s);
  e->useTexture(d);
  e->list.commands.push_back(CmdCopyTextureToTexture{{s, src->mipLevel, src->origin, src->aspect}, {d, dst->mipLevel, dst->origin, dst->aspect}, *size});
}

// The caller gets a command buffer object even on failure, marked invalid so that Submit refuses
// it. The label falls back to the encoder's when no descriptor is given.
CommandBuffer CommandEncoder::Finish(const CommandBufferDescriptor* desc) const {
  CommandEncoderObj* e = obj_;
  auto* cb = new CommandBufferObj;
  cb->device = e->device;
  cb->label = desc ? labelOf(desc->label) : e->label;
  // A second Finish is reported by itself; since cb is then already invalid, the stored first
  // error is not reported again below.
  if (e->finished) {
    cb->valid = false;
    e->device->validation(describe(e) + ": Finish called twice");
  } else if (e->openPass) {
    // Stored through fail so that it joins the errors of recording: if an earlier one is already
    // kept, that is what firstError reports below.
    e->fail("Finish while " + describe(e->openPass) + " is open");
  }
  // Set on the failing paths too, so an encoder is used up by its first Finish whatever came of
  // it.
  e->finished = true;
  if (cb->valid && !e->firstError.empty()) {
    cb->valid = false;
    e->device->validation(describe(e) + ": " + e->firstError);
  }
  // The list moves with its references, so from here on the command buffer keeps the recorded
  // objects alive. On failure it stays behind in the encoder.
  if (cb->valid) cb->list = std::move(e->list);
  return adopt<CommandBuffer>(cb);
}

// Render passes ------------------------------------------------------------------------

RenderPassEncoder CommandEncoder::BeginRenderPass(const RenderPassDescriptor* desc) const {
  // The pass object is made before anything is checked, because the caller needs one to call
  // methods on even when the pass cannot start. It holds a reference to the encoder and records
  // straight into the encoder's list.
  CommandEncoderObj* e = obj_;
  auto* p = new RenderPassEncoderObj;
  p->device = e->device;
  p->label = labelOf(desc->label);
  p->pass.encoder = Ref<CommandEncoderObj>(e);
  // A pass that could not start is born ended: its later calls then fail in passEncoder instead of
  // recording. openPass is left alone, as it may still name another pass that is rightly open.
  if (!encoderOpen(e, "BeginRenderPass")) {
    p->pass.ended = true;
    return adopt<RenderPassEncoder>(p);
  }
  e->openPass = p;
  CmdBeginRender& info = p->info;
  std::string err;
  uint32_t samples = 0;
  // The first attachment seen sets the pass's size and sample count, and later ones must match it;
  // a width of 0 means none has been seen. The size is that of the viewed mip. SetScissorRect
  // later uses it as its limit.
  auto sizeCheck = [&](TextureViewObj* v, const char* what) {
    uint32_t w = mipSize(v->texture->desc.size.width, v->baseMip), h = mipSize(v->texture->desc.size.height, v->baseMip);
    uint32_t s = v->texture->desc.sampleCount;
    if (!info.width) {
      info.width = w;
      info.height = h;
      samples = s;
    } else if (w != info.width || h != info.height) {
      err = std::string(what) + " " + describe(v) + " is " + std::to_string(w) + "x" + std::to_string(h) +
            " but an earlier attachment is " + std::to_string(info.width) + "x" + std::to_string(info.height);
    } else if (s != samples) {
      err = std::string(what) + " " + describe(v) + " has a different sample count from the other attachments";
    }
  };
  // Validity comes first in the chain, so the texture behind an invalid view is not examined.
  // Rendering writes to a single subresource, hence the demand for one mip of one layer.
  auto viewCheck = [&](TextureViewObj* v, const char* what) {
    if (!v->valid) err = std::string(what) + " " + describe(v) + " is invalid";
    else if (v->texture->destroyed) err = std::string(what) + " " + describe(v->texture.get()) + " was destroyed";
    else if (!HasFlag(v->texture->desc.usage, TextureUsage::RenderAttachment))
      err = std::string(what) + " " + describe(v->texture.get()) + " lacks RenderAttachment";
    else if (v->mipCount != 1 || v->layerCount != 1) err = std::string(what) + " " + describe(v) + " must be one mip of one layer";
  };
  // An error here also stops the loop below from starting, since its condition asks for an empty
  // err. The same condition ends the loop after the first bad attachment.
  if (desc->colorAttachmentCount > e->device->limits.maxColorAttachments) err = "too many colour attachments";
  for (size_t i = 0; i < desc->colorAttachmentCount && err.empty(); i++) {
    const RenderPassColorAttachment& a = desc->colorAttachments[i];
    AttachmentInfo ai;
    // A null view is a hole: it skips the checks, but an empty entry is still pushed, so that
    // index i of info.colors keeps matching target i of the pipeline.
    if (a.view) {
      TextureViewObj* v = a.view->Get();
      viewCheck(v, "colour attachment");
      if (err.empty() && (formatInfo(v->format).depth || formatInfo(v->format).stencil))
        err = "colour attachment " + describe(v) + " has a depth-stencil format";
      if (err.empty()) sizeCheck(v, "colour attachment");
      if (err.empty() && (a.loadOp == LoadOp::Undefined || a.storeOp == StoreOp::Undefined))
        err = "colour attachment " + std::to_string(i) + " needs a load and a store op";
      // A resolve averages a multisampled attachment into a single-sampled one, so the source must
      // have more than one sample, the target exactly one, and format and mip size must agree. A
      // handle that is present but empty counts as no target.
      if (err.empty() && a.resolveTarget && *a.resolveTarget) {
        TextureViewObj* r = a.resolveTarget->Get();
        viewCheck(r, "resolve target");
        if (err.empty() && v->texture->desc.sampleCount == 1) err = "resolve target given for single-sampled " + describe(v);
        else if (err.empty() && r->texture->desc.sampleCount != 1) err = "resolve target " + describe(r) + " is multisampled";
        else if (err.empty() && r->format != v->format) err = "resolve target " + describe(r) + " has a different format";
        else if (err.empty() && (mipSize(r->texture->desc.size.width, r->baseMip) != mipSize(v->texture->desc.size.width, v->baseMip) ||
                                 mipSize(r->texture->desc.size.height, r->baseMip) != mipSize(v->texture->desc.size.height, v->baseMip)))
          err = "resolve target " + describe(r) + " has a different size";
        ai.resolve = r;
        // Both the view and its texture are recorded: the view because the command points at it,
        // the texture so that Submit notices when it was destroyed.
        e->keep(r);
        e->useTexture(r->texture.get());
      }
      ai.view = v;
      ai.load = a.loadOp;
      ai.store = a.storeOp;
      ai.clear = a.clearValue;
      e->keep(v);
      e->useTexture(v->texture.get());
    }
    info.colors.push_back(ai);
  }
  if (err.empty() && desc->depthStencilAttachment) {
    const RenderPassDepthStencilAttachment& a = *desc->depthStencilAttachment;
    TextureViewObj* v = a.view ? a.view->Get() : nullptr;
    if (!v) err = "depth-stencil attachment has no view";
    if (err.empty()) viewCheck(v, "depth-stencil attachment");
    if (err.empty()) {
      const FormatInfo& fi = formatInfo(v->format);
      if (!fi.depth && !fi.stencil) err = "depth-stencil attachment " + describe(v) + " is not a depth or stencil format";
      else if (fi.depth && !a.depthReadOnly && (a.depthLoadOp == LoadOp::Undefined || a.depthStoreOp == StoreOp::Undefined))
        err = "depth-stencil attachment needs depth load and store ops";
      else if (fi.stencil && !a.stencilReadOnly && (a.stencilLoadOp == LoadOp::Undefined || a.stencilStoreOp == StoreOp::Undefined))
        err = "depth-stencil attachment needs stencil load and store ops";
      else if (fi.depth && a.depthLoadOp == LoadOp::Clear && !(a.depthClearValue >= 0.0f && a.depthClearValue <= 1.0f))
        err = "depthClearValue must be within [0, 1]";
      if (err.empty()) sizeCheck(v, "depth-stencil attachment");
      DepthAttachmentInfo& di = info.depth;
      di.view = v;
      // Undefined is still possible here for a read-only or absent aspect. Load and Store keep
      // existing contents, so the back end gets definite ops that do not change the attachment.
      di.depthLoad = a.depthLoadOp == LoadOp::Undefined ? LoadOp::Load : a.depthLoadOp;
      di.depthStore = a.depthStoreOp == StoreOp::Undefined ? StoreOp::Store : a.depthStoreOp;
      di.stencilLoad = a.stencilLoadOp == LoadOp::Undefined ? LoadOp::Load : a.stencilLoadOp;
      di.stencilStore = a.stencilStoreOp == StoreOp::Undefined ? StoreOp::Store : a.stencilStoreOp;
      di.depthClear = a.depthClearValue;
      di.stencilClear = a.stencilClearValue;
      di.depthReadOnly = a.depthReadOnly;
      di.stencilReadOnly = a.stencilReadOnly;
      e->keep(v);
      e->useTexture(v->texture.get());
    }
  }
  // Width is still 0 when the colour list was empty or held nothing but holes and no depth
  // attachment was given.
  if (err.empty() && !info.width) err = "a render pass needs at least one attachment";
  // A bad pass stays open and is recorded like a good one, so the caller's later calls and End run
  // as usual. The stored error makes Finish return an invalid command buffer, and this list is
  // then not handed over.
  if (!err.empty()) e->fail(describe(p) + ": " + err);
  e->list.commands.push_back(info);
  return adopt<RenderPassEncoder>(p);
}

// Records into the pass's encoder; false (recording nothing) after End.
static CommandEncoderObj* passEncoder(PassState& s, Object* pass, const char* what) {
  // Calls after End are stored as an encoder error. A null result tells the caller to return at
  // once, which is why the recording methods of both pass kinds start here.
  if (s.ended) {
    s.encoder->fail(std::string(what) + " on " + describe(pass) + " after End");
    return nullptr;
  }
  return s.encoder.get();
}

static void setBindGroup(PassState& s, Object* pass, uint32_t index, const BindGroup& group, size_t count, const uint32_t* offsets) {
  CommandEncoderObj* e = passEncoder(s, pass, "SetBindGroup");
  if (!e) return;
  BindGroupObj* g = group.Get();
  DeviceObj* d = e->device.get();
  // Named only when refused: this runs for every draw that changes offsets.
  auto at = [&] { return describe(pass) + ": SetBindGroup(" + std::to_string(index) + ", " + describe(g) + ")"; };
  if (!g || !g->valid) return e->fail(at() + ": the bind group is invalid");
  if (index >= d->limits.maxBindGroups) return e->fail(at() + ": index is beyond maxBindGroups");
  // This must precede the loop below, which indexes the caller's offsets by dynamicIndex. A group
  // without dynamic entries needs a count of 0, and offsets is then not read.
  if (count != g->layout->dynamicCount)
    return e->fail(at() + ": " + std::to_string(count) + " dynamic offsets given, the layout has " + std::to_string(g->layout->dynamicCount));
  for (auto& le : g->layout->entries) {
    if (!le.dynamic) continue;
    // The offset is picked by the entry's dynamicIndex, not by its binding number, and is added to
    // the offset fixed in the bind group. With an alignment of 256, 300 is refused and 512 passes.
    uint32_t off = offsets[le.dynamicIndex];
    const BindGroupObj::Entry* ent = g->find(le.binding);
    uint32_t align = le.kind == BindingKind::UniformBuffer ? d->limits.minUniformBufferOffsetAlignment : d->limits.minStorageBufferOffsetAlignment;
    if (off % align) return e->fail(at() + ": dynamic offset " + std::to_string(off) + " is not a multiple of " + std::to_string(align));
    // The whole bound range moves with the dynamic offset: an entry at 0 of size 64, moved by 256,
    // needs a buffer of at least 320 bytes.
    if (ent->offset + ent->size + off > ent->buffer->size)
      return e->fail(at() + ": dynamic offset " + std::to_string(off) + " puts binding " + std::to_string(le.binding) + " beyond " + describe(ent->buffer.get()));
  }
  // Slots skipped over are filled with null, which groupsFit reads as "not set" when a draw or
  // dispatch needs them.
  if (s.groups.size() <= index) s.groups.resize(index + 1, nullptr);
  // The same group again (new offsets only) was kept, with what it binds,
  // when it was first set in this pass.
  if (s.groups[index] != g) {
    s.groups[index] = g;
    e->keep(g);
    // A group reaches its buffers and textures indirectly, so they are listed one by one here;
    // otherwise Submit would not see that one of them is mapped or destroyed.
    for (auto& ent : g->entries) {
      if (ent.buffer) e->useBuffer(ent.buffer.get());
      if (ent.view) e->useTexture(ent.view->texture.get());
    }
  }
  // The command stores where its offsets start in the list's shared array, so the size has to be
  // read before the insert. An index stays right when the array grows and moves, which a pointer
  // would not. With 3 offsets already there and 2 given, it records start 3 and count 2.
  CmdSetBindGroup c{index, g, uint32_t(e->list.offsets.size()), uint32_t(count)};
  e->list.offsets.insert(e->list.offsets.end(), offsets, offsets + count);
  e->list.commands.push_back(c);
}

// The bind groups set must match what the pipeline's layout wants.
static bool groupsFit(PassState& s, PipelineBase* p, Object* pass, CommandEncoderObj* e, const char* op) {
  // Run at draw or dispatch time rather than when something is set, so pipeline and bind groups
  // may be set in either order and groups carry over a change of pipeline.
  auto& groups = p->layout->groups;
  for (uint32_t i = 0; i < groups.size(); i++) {
    // An index where the layout is missing or has no entries asks for nothing, so whatever is
    // bound there is ignored.
    if (!groups[i] || groups[i]->entries.empty()) continue;
    BindGroupObj* g = i < s.groups.size() ? s.groups[i] : nullptr;
    if (!g) {
      e->fail(describe(pass) + ": " + op + " with no bind group at index " + std::to_string(i) + " for " + describe(p));
      return false;
    }
    // The pointer test settles the common case of a shared layout cheaply; separately created
    // layouts still fit when sameAs finds them equal.
    if (g->layout.get() != groups[i].get() && !g->layout->sameAs(*groups[i].get())) {
      e->fail(describe(pass) + ": " + op + ": " + describe(g) + " at index " + std::to_string(i) + " has layout " +
              describe(g->layout.get()) + ", which does not match " + describe(groups[i].get()) + " of " + describe(p));
      return false;
    }
  }
  // A buffer bound smaller than the shader's type would be read past its end.
  for (const ShaderModuleObj::BufferMin& b : p->bufferMins) {
    BindGroupObj* g = b.group < s.groups.size() ? s.groups[b.group] : nullptr;
    const BindGroupObj::Entry* ent = g ? g->find(b.binding) : nullptr;
    // A dynamic offset moves the start of the range but not its length, so comparing the entry's
    // size is enough. Example: a uniform struct of 80 bytes over a binding of 64 is refused.
    if (ent && ent->buffer && ent->size < b.size) {
      e->fail(describe(pass) + ": " + op + ": binding size " + std::to_string(ent->size) + " of " + describe(g) +
              " at @group(" + std::to_string(b.group) + ") @binding(" + std::to_string(b.binding) +
              ") is below the shader's minimum of " + std::to_string(b.size));
      return false;
    }
  }
  return true;
}

void RenderPassEncoder::SetPipeline(const RenderPipeline& pipeline) const {
  RenderPassEncoderObj* p = obj_;
  CommandEncoderObj* e = passEncoder(p->pass, p, "SetPipeline");
  if (!e) return;
  RenderPipelineObj* rp = pipeline.Get();
  if (!rp || !rp->valid) return e->fail(describe(p) + ": SetPipeline with invalid " + describe(rp));
  std::string err;
  auto& colors = p->info.colors;
  // The longer of the two lists is walked, with Undefined standing for a hole or a missing entry.
  // Thus a pass with two attachments refuses a pipeline with one target: at index 1 a real format
  // meets Undefined.
  size_t n = std::max(colors.size(), rp->targets.size());
  for (size_t i = 0; i < n && err.empty(); i++) {
    TextureFormat have = i < colors.size() && colors[i].view ? colors[i].view->format : TextureFormat::Undefined;
    TextureFormat want = i < rp->targets.size() ? rp->targets[i].format : TextureFormat::Undefined;
    if (have != want)
      err = "colour attachment " + std::to_string(i) + " is " + std::string(ToString(have)) + " but " + describe(rp) +
            " writes " + std::string(ToString(want));
  }
  // The same rule holds for depth: a pipeline without depth needs a pass without a depth
  // attachment, and a pass with one needs a pipeline naming exactly its format.
  TextureFormat depthHave = p->info.depth.view ? p->info.depth.view->format : TextureFormat::Undefined;
  TextureFormat depthWant = rp->hasDepth ? rp->depth.format : TextureFormat::Undefined;
  if (err.empty() && depthHave != depthWant)
    err = "depth attachment is " + std::string(ToString(depthHave)) + " but " + describe(rp) + " wants " + std::string(ToString(depthWant));
  uint32_t samples = colors.size() && colors[0].view ? colors[0].view->texture->desc.sampleCount
                     : p->info.depth.view              ? p->info.depth.view->texture->desc.sampleCount
                                                       : 1;
  if (err.empty() && samples != rp->multisample.count)
    err = "the pass has " + std::to_string(samples) + " samples but " + describe(rp) + " " + std::to_string(rp->multisample.count);
  if (err.empty() && rp->writesDepthOrStencil && p->info.depth.depthReadOnly)
    err = describe(rp) + " writes depth into a read-only depth attachment";
  if (!err.empty()) return e->fail(describe(p) + ": SetPipeline: " + err);
  // Set just for an accepted pipeline; after a refused call the earlier one stays current, and the
  // stored error spoils the encoder anyway. The pointer is raw, with keep holding the reference.
  p->pipeline = rp;
  e->keep(rp);
  e->list.commands.push_back(CmdSetRenderPipeline{rp});
}

void RenderPassEncoder::SetBindGroup(uint32_t index, const BindGroup& group, size_t count, const uint32_t* offsets) const {
  setBindGroup(obj_->pass, obj_, index, group, count, offsets);
}

void RenderPassEncoder::SetVertexBuffer(uint32_t slot, const Buffer& buffer, uint64_t offset, uint64_t size) const {
  RenderPassEncoderObj* p = obj_;
  CommandEncoderObj* e = passEncoder(p->pass, p, "SetVertexBuffer");
  if (!e) return;
  BufferObj* b = buffer.Get();
  if (!b || !b->valid) return e->fail(describe(p) + ": SetVertexBuffer with an invalid buffer");
  if (slot >= e->device->limits.maxVertexBuffers) return e->fail(describe(p) + ": vertex buffer slot is beyond the limit");
  if (!HasFlag(b->usage, BufferUsage::Vertex)) return e->fail(describe(p) + ": " + describe(b) + " lacks the Vertex usage");
  // The actual size has to be worked out here, not left as kWholeSize, because Draw compares its
  // reads with it. An offset past the end becomes size 0 and is refused next.
  if (size == kWholeSize) size = offset <= b->size ? b->size - offset : 0;
  if (offset % 4 || offset > b->size || size > b->size - offset)
    return e->fail(describe(p) + ": SetVertexBuffer " + range(offset, size) + " is outside " + describe(b));
  // Slots may be filled out of order. Those in between get empty entries with a null buffer, which
  // drawReady reports if the pipeline uses them.
  if (p->vertex.size() <= slot) p->vertex.resize(slot + 1);
  // What is remembered is the size of the bound range, counted from offset, not the size of the
  // buffer; Draw therefore has no need of the offset.
  p->vertex[slot] = {b, size};
  e->useBuffer(b);
  e->list.commands.push_back(CmdSetVertexBuffer{slot, b, offset, size});
}

void RenderPassEncoder::SetIndexBuffer(const Buffer& buffer, IndexFormat format, uint64_t offset, uint64_t size) const {
  RenderPassEncoderObj* p = obj_;
  CommandEncoderObj* e = passEncoder(p->pass, p, "SetIndexBuffer");
  if (!e) return;
  BufferObj* b = buffer.Get();
  if (!b || !b->valid) return e->fail(describe(p) + ": SetIndexBuffer with an invalid buffer");
  if (!HasFlag(b->usage, BufferUsage::Index)) return e->fail(describe(p) + ": " + describe(b) + " lacks the Index usage");
  // The format is settled before isz is derived from it, since a value that is neither of the two
  // would otherwise be taken as 4 bytes wide.
  if (format != IndexFormat::Uint16 && format != IndexFormat::Uint32) return e->fail(describe(p) + ": SetIndexBuffer needs a format");
  if (size == kWholeSize) size = offset <= b->size ? b->size - offset : 0;
  uint32_t isz = format == IndexFormat::Uint16 ? 2 : 4;
  if (offset % isz || offset > b->size || size > b->size - offset)
    return e->fail(describe(p) + ": SetIndexBuffer " + range(offset, size) + " is outside " + describe(b) + " or misaligned");
  // Kept on the pass for DrawIndexed, which needs the format for the index width and the size of
  // the bound range for its limit.
  p->index = b;
  p->indexFormat = format;
  p->indexSize = size;
  e->useBuffer(b);
  e->list.commands.push_back(CmdSetIndexBuffer{b, format, offset, size});
}

void RenderPassEncoder::SetViewport(float x, float y, float w, float h, float minDepth, float maxDepth) const {
  RenderPassEncoderObj* p = obj_;
  CommandEncoderObj* e = passEncoder(p->pass, p, "SetViewport");
  if (!e) return;
  // The comparisons are negated so that NaN fails them: w >= 0 is false for NaN, and the negation
  // refuses it. x and y may be negative, so they are tested for being finite instead.
  if (!(w >= 0 && h >= 0) || !(minDepth >= 0 && minDepth <= 1) || !(maxDepth >= 0 && maxDepth <= 1) || minDepth > maxDepth ||
      !std::isfinite(x) || !std::isfinite(y))
    return e->fail(describe(p) + ": SetViewport(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) + ", " +
                   std::to_string(h) + ", " + std::to_string(minDepth) + ", " + std::to_string(maxDepth) + ") is invalid");
  e->list.commands.push_back(CmdViewport{x, y, w, h, minDepth, maxDepth});
}

void RenderPassEncoder::SetScissorRect(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
  RenderPassEncoderObj* p = obj_;
  CommandEncoderObj* e = passEncoder(p->pass, p, "SetScissorRect");
  if (!e) return;
  // Widened to 64 bits so that x + w cannot wrap. The limit is the size that the attachments gave
  // the pass in BeginRenderPass; a rectangle ending exactly at the edge passes.
  if (uint64_t(x) + w > p->info.width || uint64_t(y) + h > p->info.height)
    return e->fail(describe(p) + ": scissor (" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) + ", " +
                   std::to_string(h) + ") is outside the " + std::to_string(p->info.width) + "x" + std::to_string(p->info.height) + " attachments");
  e->list.commands.push_back(CmdScissor{x, y, w, h});
}

void RenderPassEncoder::SetBlendConstant(const Color* color) const {
  RenderPassEncoderObj* p = obj_;
  CommandEncoderObj* e = passEncoder(p->pass, p, "SetBlendConstant");
  // The colour is copied into the command, so the caller's Color need not outlive the call.
  if (e) e->list.commands.push_back(CmdBlendConstant{*color});
}

void RenderPassEncoder::SetStencilReference(uint32_t reference) const {
  RenderPassEncoderObj* p = obj_;
  CommandEncoderObj* e = passEncoder(p->pass, p, "SetStencilReference");
  if (e) e->list.commands.push_back(CmdStencilRef{reference});
}

static void setImmediates(PassState& s, Object* pass, uint32_t offset, const void* data, size_t size) {
  CommandEncoderObj* e = passEncoder(s, pass, "SetImmediates");
  if (!e) return;
  // Offset and size are counted in bytes and must be multiples of 4. The limit applies to their
  // sum: with a limit of 64, offset 48 takes at most 16 bytes.
  if (offset % 4 || size % 4 || offset + size > e->device->limits.maxImmediateSize)
    return e->fail(describe(pass) + ": SetImmediates " + range(offset, size) + " is misaligned or beyond maxImmediateSize");
  // The bytes are copied into the list's shared array, and the command keeps the position where
  // they start. As with the dynamic offsets, that position must be taken before the insert.
  CmdImmediates c{offset, uint32_t(size), uint32_t(e->list.bytes.size())};
  auto* b = static_cast<const uint8_t*>(data);
  e->list.bytes.insert(e->list.bytes.end(), b, b + size);
  e->list.commands.push_back(c);
}

void RenderPassEncoder::SetImmediates(uint32_t offset, const void* data, size_t size) const {
  setImmediates(obj_->pass, obj_, offset, data, size);
}

// A texture the pass renders into may not also be read by its draws (a
// read-only depth attachment may).
static bool attachmentConflict(RenderPassEncoderObj* p, CommandEncoderObj* e, const char* op) {
  // Looks at the groups set on the pass, including ones the current pipeline does not use, and
  // compares whole textures: sampling one mip while rendering into another mip of the same texture
  // counts as a conflict.
  for (BindGroupObj* g : p->pass.groups) {
    if (!g) continue;
    for (auto& ent : g->entries) {
      if (!ent.view) continue;
      TextureObj* t = ent.view->texture.get();
      bool hit = false;
      // A resolve target is written when the pass stores its result, so it counts as rendered into
      // just like the attachment itself.
      for (auto& c : p->info.colors) hit |= (c.view && c.view->texture.get() == t) || (c.resolve && c.resolve->texture.get() == t);
      const DepthAttachmentInfo& d = p->info.depth;
      // Reading the depth texture is allowed when nothing in it can be written: depth must be
      // read-only, and stencil too if the format has one.
      if (d.view && d.view->texture.get() == t && !(d.depthReadOnly && (d.stencilReadOnly || !formatInfo(d.view->format).stencil)))
        hit = true;
      if (hit) {
        e->fail(describe(p) + ": " + op + ": " + describe(t) + " is bound through " + describe(g) +
                " while the pass renders into it");
        return true;
      }
    }
  }
  return false;
}

// Checks shared by both draws; true when the draw may be recorded.
static bool drawReady(RenderPassEncoderObj* p, CommandEncoderObj* e, const char* op) {
  RenderPipelineObj* rp = p->pipeline;
  // This test has to come first, because the following checks read the pipeline's layout and
  // vertex buffers.
  if (!rp) {
    e->fail(describe(p) + ": " + op + " with no pipeline set");
    return false;
  }
  if (!groupsFit(p->pass, rp, p, e, op)) return false;
  if (attachmentConflict(p, e, op)) return false;
  // Slots the pipeline does not use may stay empty. Draw relies on this loop: it indexes p->vertex
  // for used slots without testing the length again.
  for (size_t i = 0; i < rp->vertexBuffers.size(); i++) {
    if (!rp->vertexBuffers[i].used) continue;
    if (i >= p->vertex.size() || !p->vertex[i].buffer) {
      e->fail(describe(p) + ": " + op + " with no vertex buffer in slot " + std::to_string(i) + " for " + describe(rp));
      return false;
    }
  }
  return true;
}

void RenderPassEncoder::Draw(uint32_t vertexCount, uint32_t instanceCount, uint32_t firstVertex, uint32_t firstInstance) const {
  RenderPassEncoderObj* p = obj_;
  CommandEncoderObj* e = passEncoder(p->pass, p, "Draw");
  if (!e || !drawReady(p, e, "Draw")) return;
  RenderPipelineObj* rp = p->pipeline;
  for (size_t i = 0; i < rp->vertexBuffers.size(); i++) {
    auto& vb = rp->vertexBuffers[i];
    // With a stride of 0 the same data is read again for each vertex, so the number of vertices
    // does not move the end of the read; such slots are skipped.
    if (!vb.used || !vb.stride) continue;
    // The count includes the skipped elements at the front, in 64 bits so that first + count
    // cannot wrap. Per-vertex slots count vertices and the others count instances.
    uint64_t n = vb.step == VertexStepMode::Vertex ? uint64_t(firstVertex) + vertexCount : uint64_t(firstInstance) + instanceCount;
    // The last element needs room just up to the end of its last attribute, not a full stride.
    // With stride 32, lastEnd 28, firstVertex 2 and vertexCount 3, n is 5 and 4*32 + 28 = 156
    // bytes are needed. The test for n keeps n - 1 from wrapping.
    if (n && (n - 1) * vb.stride + vb.lastEnd > p->vertex[i].size) {
      e->fail(describe(p) + ": Draw reads beyond vertex buffer " + describe(p->vertex[i].buffer) + " in slot " + std::to_string(i));
      return;
    }
  }
  e->list.commands.push_back(CmdDraw{vertexCount, instanceCount, firstVertex, firstInstance});
}

void RenderPassEncoder::DrawIndexed(uint32_t indexCount, uint32_t instanceCount, uint32_t firstIndex, int32_t baseVertex,
                                    uint32_t firstInstance) const {
  RenderPassEncoderObj* p = obj_;
  CommandEncoderObj* e = passEncoder(p->pass, p, "DrawIndexed");
  if (!e || !drawReady(p, e, "DrawIndexed")) return;
  if (!p->index) return e->fail(describe(p) + ": DrawIndexed with no index buffer");
  RenderPipelineObj* rp = p->pipeline;
  // Strip pipelines fix the index format, as the value that restarts a strip depends on the index
  // width. Undefined means the pipeline does not care.
  if (rp->primitive.stripIndexFormat != IndexFormat::Undefined && rp->primitive.stripIndexFormat != p->indexFormat)
    return e->fail(describe(p) + ": index format differs from " + describe(rp) + "'s strip index format");
  uint32_t isz = p->indexFormat == IndexFormat::Uint16 ? 2 : 4;
  // The limit is the bound range, not the whole buffer. Thirty Uint16 indices from firstIndex 6
  // need (6 + 30) * 2 = 72 bytes.
  if ((uint64_t(firstIndex) + indexCount) * isz > p->indexSize)
    return e->fail(describe(p) + ": DrawIndexed reads indices [" + std::to_string(firstIndex) + ", +" + std::to_string(indexCount) +
                   ") beyond " + describe(p->index));
  e->list.commands.push_back(CmdDrawIndexed{indexCount, instanceCount, firstIndex, baseVertex, firstInstance});
}

// For a pass let go while still open. It does nothing when the pass has ended or is not the one
// its encoder has open. Otherwise openPass must be cleared, or the encoder would go on naming a
// pass that is gone; the stored error then makes Finish fail.
void detail::abandonPass(PassState& s, Object* pass) {
  CommandEncoderObj* e = s.encoder.get();
  if (s.ended || !e || e->openPass != pass) return;
  e->fail(describe(pass) + " was released without End");
  e->openPass = nullptr;
}

// Closes the pass and hands the encoder back; `end` marks it in the list.
static void endPass(PassState& s, Object* pass, Command end) {
  // A second End stops here, since passEncoder finds the pass ended; so the list gets one end
  // command for its begin.
  CommandEncoderObj* e = passEncoder(s, pass, "End");
  if (!e) return;
  s.ended = true;
  // From here encoderOpen lets the encoder record again, and another pass may begin.
  e->openPass = nullptr;
  e->list.commands.push_back(std::move(end));
}

void RenderPassEncoder::End() const { endPass(obj_->pass, obj_, CmdEndRender{}); }

// Compute passes -----------------------------------------------------------------------

ComputePassEncoder CommandEncoder::BeginComputePass(const ComputePassDescriptor* desc) const {
  CommandEncoderObj* e = obj_;
  auto* p = new ComputePassEncoderObj;
  p->device = e->device;
  if (desc) p->label = labelOf(desc->label);
  p->pass.encoder = Ref<CommandEncoderObj>(e);
  // As with render passes, a pass that cannot start is returned already ended, so its calls are
  // refused and the pass that is open stays open.
  if (!encoderOpen(e, "BeginComputePass")) {
    p->pass.ended = true;
    return adopt<ComputePassEncoder>(p);
  }
  e->openPass = p;
  e->list.commands.push_back(CmdBeginCompute{});
  return adopt<ComputePassEncoder>(p);
}

void ComputePassEncoder::SetPipeline(const ComputePipeline& pipeline) const {
  ComputePassEncoderObj* p = obj_;
  CommandEncoderObj* e = passEncoder(p->pass, p, "SetPipeline");
  if (!e) return;
  ComputePipelineObj* cp = pipeline.Get();
  if (!cp || !cp->valid) return e->fail(describe(p) + ": SetPipeline with invalid " + describe(cp));
  // DispatchWorkgroups takes the pipeline from here. There are no attachments to match, so
  // validity is the one condition; the bind groups are compared at each dispatch.
  p->pipeline = cp;
  e->keep(cp);
  e->list.commands.push_back(CmdSetComputePipeline{cp});
}

void ComputePassEncoder::SetBindGroup(uint32_t index, const BindGroup& group, size_t count, const uint32_t* offsets) const {
  setBindGroup(obj_->pass, obj_, index, group, count, offsets);
}

void ComputePassEncoder::SetImmediates(uint32_t offset, const void* data, size_t size) const {
  setImmediates(obj_->pass, obj_, offset, data, size);
}

void ComputePassEncoder::DispatchWorkgroups(uint32_t x, uint32_t y, uint32_t z) const {
  ComputePassEncoderObj* p = obj_;
  CommandEncoderObj* e = passEncoder(p->pass, p, "DispatchWorkgroups");
  if (!e) return;
  if (!p->pipeline) return e->fail(describe(p) + ": DispatchWorkgroups with no pipeline set");
  // The pipeline must be known to exist before this call, which reads its layout.
  if (!groupsFit(p->pass, p->pipeline, p, e, "DispatchWorkgroups")) return;
  uint32_t m = e->device->limits.maxComputeWorkgroupsPerDimension;
  // The limit applies to x, y and z separately, not to their product. A count of 0 is accepted and
  // recorded.
  if (x > m || y > m || z > m) return e->fail(describe(p) + ": workgroup count beyond maxComputeWorkgroupsPerDimension");
  e->list.commands.push_back(CmdDispatch{x, y, z});
}

void ComputePassEncoder::End() const { endPass(obj_->pass, obj_, CmdEndCompute{}); }

// Queue -------------------------------------------------------------------------------

void Queue::Submit(size_t count, const CommandBuffer* commands) const {
  DeviceObj* d = obj_->device.get();
  std::vector<Ref<CommandBufferObj>> list;
  // The buffers stay locked from the check until the back end has taken the
  // work: a mapping that starts meanwhile waits instead of seeing its bytes
  // change (the Null back end copies at once). Locked in address order.
  std::vector<BufferObj*> buffers;
  for (size_t i = 0; i < count; i++)
    if (CommandBufferObj* cb = commands[i].Get()) buffers.insert(buffers.end(), cb->list.buffersUsed.begin(), cb->list.buffersUsed.end());
  // Sorting by address gives concurrent Submit calls the same locking order, so two of them
  // sharing buffers cannot deadlock. Repeats must go as well: locking a std::mutex twice on one
  // thread is undefined behaviour.
  std::sort(buffers.begin(), buffers.end());
  buffers.erase(std::unique(buffers.begin(), buffers.end()), buffers.end());
  std::vector<std::unique_lock<std::mutex>> locks;
  locks.reserve(buffers.size());
  for (BufferObj* b : buffers) locks.emplace_back(b->m);
  std::string err;
  // The command buffers are checked before the first is handed over, so one bad entry refuses the
  // whole batch and the good ones remain unsubmitted.
  for (size_t i = 0; i < count && err.empty(); i++) {
    CommandBufferObj* cb = commands[i].Get();
    if (!cb || !cb->valid) err = describe(cb) + " is invalid";
    else if (cb->submitted) err = describe(cb) + " was already submitted";
    for (size_t j = 0; cb && err.empty() && j < cb->list.buffersUsed.size(); j++) {
      BufferObj* b = cb->list.buffersUsed[j];
      // Looked at here rather than at recording, because a buffer may be mapped or destroyed after
      // its commands were recorded. A pending mapping is refused as well as a finished one.
      if (b->destroyed) err = describe(b) + " used in " + describe(cb) + " was destroyed";
      else if (b->state != BufferMapState::Unmapped)
        err = describe(b) + " used in " + describe(cb) + (b->state == BufferMapState::Mapped ? " is mapped" : " has a mapping pending");
    }
    for (size_t j = 0; cb && err.empty() && j < cb->list.texturesUsed.size(); j++)
      if (cb->list.texturesUsed[j]->destroyed) err = describe(cb->list.texturesUsed[j]) + " used in " + describe(cb) + " was destroyed";
    if (err.empty()) list.push_back(Ref<CommandBufferObj>(cb));
  }
  if (err.empty()) {
    for (auto& cb : list) cb->submitted = true;
    // Called with the buffer locks still held, so the back end must not take these buffers'
    // mutexes on this thread during the call. An empty batch is not passed on.
    if (!list.empty()) d->backend->submit(std::move(list));
  }
  // Unlocked before the error is reported, so that whatever the device runs on an error does not
  // find these buffers locked.
  locks.clear();
  if (!err.empty()) d->validation(describe(obj_) + ": Submit: " + err);
}

void Queue::WriteBuffer(const Buffer& buffer, uint64_t offset, const void* data, size_t size) const {
  DeviceObj* d = obj_->device.get();
  BufferObj* b = buffer.Get();
  std::string err;
  if (!b || !b->valid) err = "the buffer " + describe(b) + " is invalid";
  else if (!HasFlag(b->usage, BufferUsage::CopyDst)) err = describe(b) + " lacks CopyDst";
  else if (offset % 4 || size % 4) err = "offset and size must be multiples of 4";
  else if (offset > b->size || size > b->size - offset)
    err = "writes " + range(offset, size) + " beyond " + describe(b) + " of size " + std::to_string(b->size);
  else {
    // Destruction and mapping can happen on another thread, so those two are read under the
    // buffer's lock. The lock ends with this block, before the error is reported.
    std::lock_guard lock(b->m);
    if (b->destroyed) err = describe(b) + " was destroyed";
    else if (b->state != BufferMapState::Unmapped) err = describe(b) + " is mapped or has a mapping pending";
  }
  if (!err.empty()) return d->validation(describe(obj_) + ": WriteBuffer: " + err);
  // Placed after the checks, so that an empty write to a wrong buffer is still an error; a good
  // one simply has nothing to do.
  if (size == 0) return;
  auto* p = static_cast<const uint8_t*>(data);
  // The data is copied into a vector handed to the back end, so the caller may reuse its memory as
  // soon as this returns.
  d->backend->writeBuffer(b, offset, std::vector<uint8_t>(p, p + size));
}

void Queue::WriteTexture(const TexelCopyTextureInfo* dest, const void* data, size_t dataSize, const TexelCopyBufferLayout* layout,
                         const Extent3D* size) const {
  DeviceObj* d = obj_->device.get();
  std::string err = checkRegion(*dest, *size, TextureUsage::CopyDst, "WriteTexture");
  if (err.empty()) {
    TextureObj* t = dest->texture->Get();
    if (t->desc.sampleCount > 1) err = "WriteTexture: " + describe(t) + " is multisampled";
    else if (formatInfo(t->desc.format).depth && t->desc.format != TextureFormat::Depth16Unorm)
      err = "WriteTexture: the depth of " + describe(t) + " cannot be written";
    else err = checkLayout(*layout, dataSize, t->desc.format, *size, false, "WriteTexture", "the data");
  }
  if (!err.empty()) return d->validation(describe(obj_) + ": " + err);
  if (size->width == 0 || size->height == 0 || size->depthOrArrayLayers == 0) return;
  TextureObj* t = dest->texture->Get();
  auto* p = static_cast<const uint8_t*>(data);
  // The whole of the data is copied, including what lies before layout->offset, so the layout can
  // be passed on unchanged.
  d->backend->writeTexture({t, dest->mipLevel, dest->origin, dest->aspect}, std::vector<uint8_t>(p, p + dataSize), *layout, *size);
}

Future Queue::OnSubmittedWorkDone(CallbackMode mode, WorkDoneCallback cb) const {
  DeviceObj* d = obj_->device.get();
  Ref<InstanceObj> inst = d->instance;
  Future f = inst->newEvent(mode);
  // The callback does not run from the back end directly: complete marks the event, and the
  // instance delivers it according to mode. Capturing inst keeps the instance alive until the work
  // is done.
  d->backend->afterWork([inst, f, cb] { inst->complete(f, [cb] { cb(QueueWorkDoneStatus::Success, StringView("")); }); });
  return f;
}

// Mapping ---------------------------------------------------------------------------------

Future Buffer::MapAsync(MapMode mode, size_t offset, size_t size, CallbackMode cbMode, MapCallback cb) const {
  BufferObj* b = obj_;
  DeviceObj* d = b->device.get();
  Ref<InstanceObj> inst = d->instance;
  // An offset beyond the buffer gives size 0 instead of wrapping, and the offset is then refused
  // by the range check at the end of the chain.
  if (size == kWholeMapSize) size = offset <= b->size ? size_t(b->size - offset) : 0;
  std::string err;
  // Held from the state check until Pending is set, so that of two threads mapping the same buffer
  // one gets through and the other is refused.
  std::unique_lock lock(b->m);
  if (!b->valid) err = describe(b) + " is invalid";
  else if (b->destroyed) err = describe(b) + " was destroyed";
  else if (b->state != BufferMapState::Unmapped)
    err = describe(b) + (b->state == BufferMapState::Mapped ? " is already mapped" : " already has a mapping pending");
  else if (mode != MapMode::Read && mode != MapMode::Write) err = "MapAsync needs exactly one of Read and Write";
  else if (mode == MapMode::Read && !HasFlag(b->usage, BufferUsage::MapRead)) err = describe(b) + " lacks MapRead";
  else if (mode == MapMode::Write && !HasFlag(b->usage, BufferUsage::MapWrite)) err = describe(b) + " lacks MapWrite";
  else if (offset % 8 || size % 4) err = "MapAsync offset must be a multiple of 8 and size of 4";
  else if (offset > b->size || size > b->size - offset) err = "MapAsync " + range(offset, size) + " is outside " + describe(b);
  if (!err.empty()) {
    // Released before the device is told and the event is made, as those may lead to the
    // application's code. The buffer's state has not been touched, so a mapping already in
    // progress goes on.
    lock.unlock();
    std::string msg = describe(b) + ": " + err;
    d->validation(msg);
    // A refused call still answers its callback, through a future that is already complete. The
    // message is captured by value because StringView just points at the text.
    return inst->completed(cbMode, [cb, msg] { cb(MapAsyncStatus::Error, StringView(msg)); });
  }
  // Set before the back end gets the work: from here Submit and WriteBuffer refuse the buffer, and
  // Unmap can find the future and callback it has to abort.
  b->state = BufferMapState::Pending;
  b->mapMode = mode;
  b->mapOffset = offset;
  b->mapSize = size;
  Future f = inst->newEvent(cbMode);
  b->mapFuture = f;
  b->mapCallback = cb;
  lock.unlock();
  Ref<BufferObj> keep(b);
  // Runs when the back end is ready and holds references to the buffer and the instance, so both
  // outlive the wait.
  auto done = [keep, inst, f, cb] {
    BufferObj* bb = keep.get();
    {
      std::lock_guard l(bb->m);
      // Unmapped (or destroyed) meanwhile: that already answered the callback.
      if (bb->state != BufferMapState::Pending || bb->mapFuture.id != f.id) return;
      bb->state = BufferMapState::Mapped;
      bb->mapCallback = nullptr;
    }
    // Outside the lock, since completing may run the callback, which is likely to call
    // GetMappedRange on this buffer and take the same lock.
    inst->complete(f, [cb] { cb(MapAsyncStatus::Success, StringView("")); });
  };
  // Reading needs the buffer's bytes brought back first. Writing just waits for earlier work, and
  // the bytes reach the back end later, through flushWrite in unmap.
  if (mode == MapMode::Read) d->backend->mapForRead(b, offset, size, done);
  else d->backend->afterWork(done);
  return f;
}

static void* mappedRange(BufferObj* b, size_t offset, size_t size) {
  std::lock_guard lock(b->m);
  if (b->state != BufferMapState::Mapped) return nullptr;
  // Offsets count from the start of the buffer, not of the mapping. With 128 bytes mapped at 256,
  // offset 320 and the default size give 256 + 128 - 320 = 64 bytes.
  if (size == kWholeMapSize) size = offset <= b->mapOffset + b->mapSize ? b->mapOffset + b->mapSize - offset : 0;
  // A failed request gives null and no device error, so the caller has to test the result. An
  // offset past the end has size 0 by now and is caught by the last comparison.
  if (offset % 8 || size % 4 || offset < b->mapOffset || offset + size > b->mapOffset + b->mapSize) return nullptr;
  if (b->shadow.size() < offset + size) return nullptr;
  // The pointer leads into the shadow copy and is used after the lock is gone; it is good until
  // the buffer is unmapped.
  return b->shadow.data() + offset;
}

void* Buffer::GetMappedRange(size_t offset, size_t size) const { return mappedRange(obj_, offset, size); }
const void* Buffer::GetConstMappedRange(size_t offset, size_t size) const { return mappedRange(obj_, offset, size); }

// Ends a mapping; a pending one is answered with Aborted.
static void unmap(BufferObj* b, const char* why) {
  DeviceObj* d = b->device.get();
  Buffer::MapCallback cb;
  Future pending{};
  bool flush = false;
  size_t off = 0, size = 0;
  {
    std::lock_guard lock(b->m);
    // Clearing mapFuture and leaving Pending, under the lock, makes the late completion in
    // MapAsync return without effect, so the callback is answered once: Aborted from here or
    // Success from there.
    if (b->state == BufferMapState::Pending) {
      pending = b->mapFuture;
      b->mapFuture = Future{};
      cb = std::move(b->mapCallback);
      b->mapCallback = nullptr;
    } else if (b->state == BufferMapState::Mapped) {
      // A Write mapping has to hand its bytes to the back end, while a Read mapping changes
      // nothing. The range is copied out here because the flush runs after the lock is released.
      flush = b->mapMode == MapMode::Write && b->valid;
      off = b->mapOffset;
      size = b->mapSize;
    }
    b->state = BufferMapState::Unmapped;
  }
  // An id of 0 means that no mapping was pending. The message is built outside the lock and
  // captured by value for a callback that may run later.
  if (pending.id) {
    std::string msg = describe(b) + std::string(why);
    d->instance->complete(pending, [cb, msg] {
      if (cb) cb(MapAsyncStatus::Aborted, StringView(msg));
    });
  }
  if (flush && !b->destroyed) d->backend->flushWrite(b, off, size);
  if (b->mappedAtCreation) {
    b->mappedAtCreation = false;
    // Freed after the work queued so far, which may still read the shadow. The swap with an empty
    // vector gives the memory back, which clear() would not. Buffers for which keepsShadow holds
    // keep theirs for later mappings.
    if (!b->keepsShadow()) d->backend->afterWork([keep = Ref<BufferObj>(b)] { std::vector<uint8_t>().swap(keep->shadow); });
  }
}

void Buffer::Unmap() const { unmap(obj_, " was unmapped before the mapping completed"); }

void Buffer::Destroy() const {
  // Runs before destroyed is set, because unmap skips the flush for a destroyed buffer: bytes
  // written through a mapping still reach the back end. It also takes the mutex itself, so the
  // lock below must come after it.
  unmap(obj_, " was destroyed before the mapping completed");
  std::lock_guard lock(obj_->m);
  obj_->destroyed = true;
}

}  // namespace wgpu
