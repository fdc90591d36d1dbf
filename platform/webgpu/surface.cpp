// Surfaces: an SDL2 window with a GL context, on an adapter requested with
// that surface as its compatible surface. The frame is drawn into an
// ordinary texture and presented by a y-flipped blit to the window.
#include <cstdio>

#include "internal.h"

namespace wgpu {
using namespace detail;

SurfaceObj::~SurfaceObj() = default;

// Yields an empty handle when no SDL window source is chained or its window is null. The surface
// holds a reference on its instance, while the window is stored as a bare pointer.
Surface Instance::CreateSurface(const SurfaceDescriptor* desc) const {
  auto* src = static_cast<const SurfaceSourceSDLWindow*>(findChain(desc ? desc->nextInChain : nullptr, SType::SurfaceSourceSDLWindow));
  if (!src || !src->window) return Surface();
  auto* s = new SurfaceObj;
  s->instance = Ref<InstanceObj>(obj_);
  s->label = labelOf(desc->label);
  s->sdlWindow = src->window;
  return adopt<Surface>(s);
}

// On success the lists in caps point at static arrays, so they stay readable after the call and
// are not the caller's to free.
Status Surface::GetCapabilities(const Adapter& adapter, SurfaceCapabilities* caps) const {
  static const TextureFormat formats[] = {TextureFormat::BGRA8Unorm, TextureFormat::RGBA8Unorm};
  static const PresentMode modes[] = {PresentMode::Fifo, PresentMode::Immediate};
  static const CompositeAlphaMode alpha[] = {CompositeAlphaMode::Opaque};
  // The adapter's window has to be this surface's own window. On Error caps is left untouched.
  if (!adapter || adapter.Get()->facts.backend != BackendType::OpenGL || adapter.Get()->window != obj_->sdlWindow)
    return Status::Error;
  caps->usages = TextureUsage::RenderAttachment | TextureUsage::CopySrc | TextureUsage::CopyDst | TextureUsage::TextureBinding;
  caps->formatCount = 2;
  caps->formats = formats;
  caps->presentModeCount = 2;
  caps->presentModes = modes;
  caps->alphaModeCount = 1;
  caps->alphaModes = alpha;
  return Status::Success;
}

// Without a device there is nowhere to report an error, so the call just returns. A refused size
// or format leaves the earlier configuration in force.
void Surface::Configure(const SurfaceConfiguration* config) const {
  SurfaceObj* s = obj_;
  DeviceObj* d = config->device ? config->device->Get() : nullptr;
  if (!d) return;
  if (config->width == 0 || config->height == 0 ||
      (config->format != TextureFormat::BGRA8Unorm && config->format != TextureFormat::RGBA8Unorm)) {
    d->validation(describe(s) + ": configuration with a zero size or an unsupported format");
    return;
  }
  s->config = *config;
  // The view format array belongs to the caller and may be gone after this call, so the stored
  // copy drops it.
  s->config.viewFormats = nullptr;
  s->config.viewFormatCount = 0;
  s->device = Ref<DeviceObj>(d);
  s->configured = true;
  // Dropping the old texture makes the next GetCurrentTexture create one with the new size and
  // format.
  s->current = Ref<TextureObj>();
  if (d->backend->surfaceSupported(s)) d->backend->configure(s);
}

void Surface::Unconfigure() const {
  obj_->configured = false;
  obj_->current = Ref<TextureObj>();
  obj_->device = Ref<DeviceObj>();
}

// Creates the texture on the first call after Configure and hands out that same one until
// Configure or Unconfigure drops it; Present leaves it in place.
void Surface::GetCurrentTexture(SurfaceTexture* out) const {
  SurfaceObj* s = obj_;
  out->texture = Texture();
  if (!s->configured) {
    out->status = SurfaceGetCurrentTextureStatus::Error;
    return;
  }
  if (!s->current) {
    TextureDescriptor td;
    td.label = "surface texture";
    td.usage = s->config.usage;
    td.size = {s->config.width, s->config.height, 1};
    td.format = s->config.format;
    Texture t = wrap<Device>(s->device.get()).CreateTexture(&td);
    s->current = Ref<TextureObj>(t.Get());
  }
  out->texture = wrap<Texture>(s->current.get());
  out->status = SurfaceGetCurrentTextureStatus::SuccessOptimal;
}

Status Surface::Present() const {
  SurfaceObj* s = obj_;
  if (!s->configured || !s->current) return Status::Error;
  if (!s->device->backend->surfaceSupported(s)) {
    // Static, so the message appears once per process, not once per surface or frame.
    static bool told = false;
    if (!told) {
      told = true;
      std::fprintf(stderr, "[webgpu] this device cannot present to that surface (its adapter was not requested for it)\n");
    }
    return Status::Error;
  }
  s->device->backend->present(s, s->current.get());
  return Status::Success;
}

}  // namespace wgpu
