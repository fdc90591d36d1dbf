/*
 * Keeps the table of present targets and puts finished frames on their surfaces. A target is
 * created from a surface, copied by snapshot into plain settings, turned into a Request, and drawn
 * and presented by submit on the render worker. Size and vsync changes just raise a configuration
 * generation, which submit compares to decide whether to configure the surface again. Replacing or
 * releasing a surface raises a second generation, which makes older requests drop out. Locks nest
 * in the order g_bindMutex, window lock, surfaceMutex.
 */
#include "zezedo/lib/gfx/present/present.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gfx/frame/frame.hpp"
#include "zezedo/lib/gfx/present/efb.hpp"
#include "zezedo/lib/gfx/worker/render_worker.hpp"
#include "zezedo/lib/shell/surface.hpp"
#include "zezedo/lib/shell/window.hpp"
#include "zezedo/lib/webgpu/gpu_prof.hpp"
#include "zezedo/lib/webgpu/render_texture.hpp"

namespace zezedo::gfx {
namespace {

constexpr Module Log{"zezedo::gfx::present"};
constexpr uint64_t RenderAttachment = uint64_t(wgpu::TextureUsage::RenderAttachment);

// Guards the table, not the targets in it; those have their own mutexes and stay alive through
// shared pointers after they are erased.
std::mutex g_targetsMutex;
std::unordered_map<TargetHandle, std::shared_ptr<present::TargetState>> g_targets;
// Handles start at 1 because 0 stands for no target.
std::atomic<TargetHandle> g_nextId{1};
std::atomic<TargetHandle> g_xfbTarget{0};
// Held on the render worker around releasing and rebinding, so that another release cannot come
// between the two halves of a rebind.
std::mutex g_bindMutex;

// The fixed EFB colour format every XFB target must offer.
uint32_t efb_format() { return uint32_t(color_format()); }

uintptr_t identity_of(const wgpu::Surface& surface) { return reinterpret_cast<uintptr_t>(surface.Get()); }

float usable_scale(float scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0f; }

uint32_t window_units(uint32_t pixels, float scale) {
  if (pixels == 0) return 0;
  // 2560 pixels at scale 1.5 give 1707 units. The clamp comes before the cast, since a tiny scale
  // could push the quotient past 32 bits, and it keeps a non-zero size from rounding to 0.
  const double units = std::round(double(pixels) / double(scale));
  return uint32_t(std::clamp(units, 1.0, 4294967295.0));
}

bool has_format(const present::TargetState& t, uint32_t format) {
  return std::find(t.formats.begin(), t.formats.end(), wgpu::TextureFormat(format)) != t.formats.end();
}

// Stores a new size and bumps the configuration generation when any part
// of it changed.
void store_size(present::TargetState& t, const ZezedoWindowSize& size) {
  std::lock_guard lock(t.sizeMutex);
  const ZezedoWindowSize& old = t.size;
  // An unchanged size leaves the generation alone, which spares the surface a needless
  // reconfiguration.
  if (old.width == size.width && old.height == size.height && old.nativeFbWidth == size.nativeFbWidth &&
      old.nativeFbHeight == size.nativeFbHeight && old.scale == size.scale)
    return;
  t.size = size;
  // The EFB size is not a property of the target; efb::calculate_size fills these two in on its
  // own copy.
  t.size.fbWidth = 0;
  t.size.fbHeight = 0;
  ++t.configGeneration;
}

void wait_pending(present::TargetState& t) {
  const wgpu::Instance& instance = webgpu::g_instance;
  if (t.pendingWork != 0 && instance) {
    // Waits in slices of 100 ms for as long as the answer is a time-out; any other result, errors
    // included, ends the loop.
    while (instance.WaitAny(wgpu::Future{t.pendingWork}, 100'000'000) == wgpu::WaitStatus::TimedOut) {
    }
    t.pendingWork = 0;
  }
  if (instance) instance.ProcessEvents();
}

// With countPresent, the picture counts as presented once the device has
// run the swap, not when it was queued.
uint64_t work_done_future(bool countPresent = false) {
  return webgpu::g_queue
      .OnSubmittedWorkDone(wgpu::CallbackMode::AllowSpontaneous,
                           [countPresent](wgpu::QueueWorkDoneStatus, wgpu::StringView) {
                             // A spontaneous callback may arrive on another thread and after the
                             // target is gone, so it captures nothing but the flag.
                             if (countPresent) after_present();
                           })
      .id;
}

// On the render worker, under g_bindMutex.
void release_surface(present::TargetState& t, const char* reason) {
  // The window lock comes before surfaceMutex here, as in submit and rebind_sdl_surface; the
  // reverse order in one place could deadlock.
  window::SurfaceLock surfaceLock(t.sdlTarget.load(std::memory_order_acquire));
  std::lock_guard lock(t.surfaceMutex);
  if (!t.surface) return;
  // Requests recorded against the old surface carry the earlier number, and submit drops them.
  t.surfaceGeneration.fetch_add(1, std::memory_order_acq_rel);
  t.status.store(uint8_t(TargetStatus::Lost), std::memory_order_release);
  // Remembered now because configuredGeneration is reset below, before the Vulkan branch needs the
  // answer.
  const bool configured = t.configuredGeneration != 0;
  if (configured) t.surface.Unconfigure();
  t.surface = nullptr;
  t.configuredDevice = nullptr;
  t.configuration.device = nullptr;
  t.surfaceIdentity.store(0, std::memory_order_release);
  t.configuredGeneration = 0;
  t.needsReconfigure = true;
  // Vulkan keeps a released swapchain's images busy until the queue has
  // drained them.
  if (webgpu::g_backendType == wgpu::BackendType::Vulkan && configured && webgpu::g_queue) {
    webgpu::g_queue.Submit(0, nullptr);
    t.pendingWork = work_done_future();
  }
  // The wait happens with both locks still held, so no submit can use the target until the earlier
  // work has finished.
  wait_pending(t);
  Log.info("{}: released surface ({})", t.name, reason);
}

std::shared_ptr<present::TargetState> xfb_state() {
  const TargetHandle handle = g_xfbTarget.load(std::memory_order_acquire);
  return handle == 0 ? nullptr : present::find(handle);
}

}  // namespace

ZezedoWindowSize present_size(uint32_t pixelWidth, uint32_t pixelHeight, float scale) {
  const float s = usable_scale(scale);
  return {window_units(pixelWidth, s), window_units(pixelHeight, s), 0, 0, pixelWidth, pixelHeight, s};
}

TargetHandle create_present_target(PresentTargetDesc&& desc) {
  if (!desc.surface || !webgpu::g_adapter || !webgpu::g_device) return 0;
  wgpu::SurfaceCapabilities caps;
  // A usable surface offers at least one format, present mode and alpha mode, covers the requested
  // usage and can be rendered to. Every failure in this function returns 0.
  const bool ok = desc.surface.GetCapabilities(webgpu::g_adapter, &caps) == wgpu::Status::Success;
  if (!ok || caps.formatCount == 0 || caps.presentModeCount == 0 || caps.alphaModeCount == 0 ||
      (desc.usage & ~uint64_t(caps.usages)) != 0 || (desc.usage & RenderAttachment) == 0) {
    Log.warn("create_present_target: surface is incompatible with the active adapter");
    return 0;
  }
  auto t = std::make_shared<present::TargetState>();
  t->name = desc.label ? desc.label : "Present target";
  t->formats.assign(caps.formats, caps.formats + caps.formatCount);
  t->presentModes.assign(caps.presentModes, caps.presentModes + caps.presentModeCount);
  const uint32_t candidates[] = {desc.preferredFormat, efb_format(), uint32_t(wgpu::TextureFormat::RGBA8Unorm),
                                 uint32_t(wgpu::TextureFormat::BGRA8Unorm)};
  // The first offered format serves as the fallback; the loop replaces it with the earliest
  // candidate the surface supports, skipping a preferred format of 0.
  t->format = uint32_t(t->formats.front());
  for (const uint32_t f : candidates) {
    if (f != 0 && has_format(*t, f)) {
      t->format = f;
      break;
    }
  }
  const auto alphaEnd = caps.alphaModes + caps.alphaModeCount;
  const bool alphaOffered =
      std::find(caps.alphaModes, alphaEnd, wgpu::CompositeAlphaMode(desc.preferredAlphaMode)) != alphaEnd;
  t->alphaMode = alphaOffered ? desc.preferredAlphaMode : uint32_t(caps.alphaModes[0]);
  t->size = present_size(desc.width, desc.height, desc.scale);
  t->usage = desc.usage;
  t->vsync.store(desc.vsync, std::memory_order_release);

  const uintptr_t identity = identity_of(desc.surface);
  // Held from the duplicate check through the insertion, so two threads cannot both register the
  // same surface. Retired targets do not count as duplicates.
  std::lock_guard lock(g_targetsMutex);
  for (const auto& [handle, other] : g_targets) {
    if (!other->retired.load(std::memory_order_acquire) &&
        other->surfaceIdentity.load(std::memory_order_acquire) == identity) {
      Log.warn("create_present_target: surface is already registered");
      return 0;
    }
  }
  // Moved out after the last failure path, so a refused descriptor still owns its surface.
  t->surface = std::move(desc.surface);
  t->surfaceIdentity.store(identity, std::memory_order_release);
  const TargetHandle handle = g_nextId.fetch_add(1, std::memory_order_acq_rel);
  g_targets.emplace(handle, std::move(t));
  return handle;
}

// Works in three steps: retire the target under the table lock, release its surface on the render
// worker without that lock, then erase the entry. Until the last step the handle can still be
// found, but snapshot returns nothing for it and submit ignores it.
void destroy_present_target(TargetHandle handle) {
  std::shared_ptr<present::TargetState> t;
  {
    std::lock_guard lock(g_targetsMutex);
    const auto it = g_targets.find(handle);
    if (it == g_targets.end()) return;
    t = it->second;
    t->retired.store(true, std::memory_order_release);
    // Clears the XFB target just when it is this one; another target chosen in the meantime stays.
    TargetHandle expected = handle;
    g_xfbTarget.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
  }
  render_worker::run([&] {
    std::lock_guard bind(g_bindMutex);
    release_surface(*t, "destroyed");
  });
  std::lock_guard lock(g_targetsMutex);
  // Looked up again because another thread may have destroyed the same handle while the table was
  // unlocked.
  const auto it = g_targets.find(handle);
  if (it != g_targets.end() && it->second == t) g_targets.erase(it);
}

uint8_t present_target_status(TargetHandle handle) {
  const auto t = present::find(handle);
  return t ? t->status.load(std::memory_order_acquire) : uint8_t(TargetStatus::Lost);
}

void resize_present_target(TargetHandle handle, uint32_t pixelWidth, uint32_t pixelHeight, float scale) {
  // Nothing but the numbers changes here; the surface itself is configured by the next submit
  // whose request carries the new generation. An unknown handle is ignored.
  if (const auto t = present::find(handle)) store_size(*t, present_size(pixelWidth, pixelHeight, scale));
}

bool set_xfb_target(TargetHandle handle) {
  std::lock_guard lock(g_targetsMutex);
  if (handle == 0) {
    g_xfbTarget.store(0, std::memory_order_release);
    return true;
  }
  const auto it = g_targets.find(handle);
  if (it == g_targets.end()) return false;
  // Checked under the lock that destroy_present_target retires under, so a target on its way out
  // cannot become the XFB target again.
  if (it->second->retired.load(std::memory_order_acquire) || !has_format(*it->second, efb_format())) {
    Log.warn("set_xfb_target: surface does not support the fixed EFB format");
    return false;
  }
  g_xfbTarget.store(handle, std::memory_order_release);
  return true;
}

TargetHandle xfb_target() { return g_xfbTarget.load(std::memory_order_acquire); }

}  // namespace zezedo::gfx

namespace zezedo::gfx::present {
namespace {

// x0 = floor(x), x1 = ceil(x + w), both within 0 … limit; a value that is
// not finite gives 0.
uint32_t clamp_edge(double v, uint32_t limit) {
  // std::clamp lets NaN through, and casting that or a negative value to an unsigned integer is
  // undefined, so both are dealt with before the cast.
  if (!std::isfinite(v)) return 0;
  return uint32_t(std::clamp(v, 0.0, double(limit)));
}

void configure(TargetState& t, const Request& r) {
  // The configuration stores a pointer to the device handle, so it points at a copy that lives in
  // the target beside it.
  t.configuredDevice = webgpu::g_device;
  wgpu::SurfaceConfiguration& c = t.configuration;
  c = {};
  c.device = &t.configuredDevice;
  c.format = wgpu::TextureFormat(r.format);
  c.usage = wgpu::TextureUsage(r.usage);
  c.width = r.size.nativeFbWidth;
  c.height = r.size.nativeFbHeight;
  c.alphaMode = wgpu::CompositeAlphaMode(r.alphaMode);
  c.presentMode = wgpu::PresentMode(r.presentMode);
  t.surface.Configure(&c);
  // The request's generation is recorded, not the target's current one: if the size has changed
  // since, the next request differs and configures again.
  t.configuredGeneration = r.configGeneration;
  t.needsReconfigure = false;
}

// Acquires the surface texture; empty when the status says to stop.
wgpu::Texture acquire(TargetState& t) {
  wgpu::SurfaceTexture st;
  t.surface.GetCurrentTexture(&st);
  // A suboptimal texture is still drawn to, and the surface is configured again on the next
  // submit. Timeout and Outdated cost one frame; Lost and Error are the two states that
  // ensure_sdl_target answers with a new surface.
  switch (st.status) {
    case wgpu::SurfaceGetCurrentTextureStatus::SuccessOptimal:
      break;
    case wgpu::SurfaceGetCurrentTextureStatus::SuccessSuboptimal:
      t.needsReconfigure = true;
      break;
    case wgpu::SurfaceGetCurrentTextureStatus::Timeout:
    case wgpu::SurfaceGetCurrentTextureStatus::Outdated:
      t.status.store(uint8_t(TargetStatus::Skipped), std::memory_order_release);
      t.needsReconfigure = true;
      return {};
    case wgpu::SurfaceGetCurrentTextureStatus::Lost:
      t.status.store(uint8_t(TargetStatus::Lost), std::memory_order_release);
      t.needsReconfigure = true;
      return {};
    default:
      t.status.store(uint8_t(TargetStatus::Error), std::memory_order_release);
      return {};
  }
  if (!st.texture) t.status.store(uint8_t(TargetStatus::Skipped), std::memory_order_release);
  return st.texture;
}

void encode_blit(const wgpu::CommandEncoder& encoder, wgpu::TextureView& view, const Request& r) {
  const uint32_t W = r.size.nativeFbWidth, H = r.size.nativeFbHeight;
  wgpu::RenderPassColorAttachment attachment;
  attachment.view = &view;
  // The clear leaves whatever lies outside the viewport, such as the bars beside a narrower
  // picture, at zero.
  attachment.loadOp = wgpu::LoadOp::Clear;
  attachment.storeOp = wgpu::StoreOp::Store;
  attachment.clearValue = {0, 0, 0, 0};
  wgpu::RenderPassDescriptor pd;
  pd.label = "EFB copy render pass";
  pd.colorAttachmentCount = 1;
  pd.colorAttachments = &attachment;
  pd.timestampWrites = webgpu::gpu_prof::pass_writes("Present blit");
  const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&pd);
  const webgpu::Viewport& v = r.viewport;
  pass.SetViewport(v.left, v.top, v.width, v.height, 0, 1);
  // The scissor is the viewport widened to whole pixels and cut to the surface: left 240.5 and
  // width 1439 on a 1920-wide surface give x0 = 240 and x1 = 1680, so 1440 pixels.
  const uint32_t x0 = clamp_edge(std::floor(double(v.left)), W);
  const uint32_t y0 = clamp_edge(std::floor(double(v.top)), H);
  // Taking at least x0 keeps the unsigned subtraction below from wrapping when the right edge
  // clamps to a smaller value.
  const uint32_t x1 = std::max(x0, clamp_edge(std::ceil(double(v.left) + double(v.width)), W));
  const uint32_t y1 = std::max(y0, clamp_edge(std::ceil(double(v.top) + double(v.height)), H));
  pass.SetScissorRect(x0, y0, x1 - x0, y1 - y0);
  const wgpu::TextureFormat format = wgpu::TextureFormat(r.format);
  pass.SetPipeline(webgpu::copy_pipeline(format, false));
  // An overlay either takes the place of the source in the first draw or, with overlayOver, goes
  // on top of it in a second one.
  const bool overlayInstead = r.overlay && !r.overlayOver;
  pass.SetBindGroup(0, overlayInstead ? r.overlay : webgpu::create_copy_bind_group(r.source));
  pass.Draw(3, 1);
  if (r.overlay && r.overlayOver) {
    pass.SetPipeline(webgpu::copy_pipeline(format, true));
    pass.SetBindGroup(0, r.overlay);
    pass.Draw(3, 1);
  }
  pass.End();
}

void encode_imgui(const wgpu::CommandEncoder& encoder, wgpu::TextureView& view, const Request& r) {
  const uint32_t W = r.size.nativeFbWidth, H = r.size.nativeFbHeight;
  wgpu::RenderPassColorAttachment attachment;
  attachment.view = &view;
  // Load keeps the picture that encode_blit left, so this pass has to be encoded after it. It
  // covers the full surface, not just the viewport of the picture.
  attachment.loadOp = wgpu::LoadOp::Load;
  attachment.storeOp = wgpu::StoreOp::Store;
  wgpu::RenderPassDescriptor pd;
  pd.label = "ImGui render pass";
  pd.colorAttachmentCount = 1;
  pd.colorAttachments = &attachment;
  pd.timestampWrites = webgpu::gpu_prof::pass_writes("ImGui");
  const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&pd);
  pass.SetViewport(0, 0, float(W), float(H), 0, 1);
  pass.SetScissorRect(0, 0, W, H);
  imgui::render(pass, r.imgui);
  pass.End();
}

// Installs a fresh SDL surface on the target if the window offers one with
// the target's usage and the EFB format.
bool rebind_sdl_surface(TargetState& t) {
  // The new surface is checked completely before the target is touched. On failure the target
  // stays as release_surface left it, Lost and without a surface, so a later ensure_sdl_target
  // tries again.
  window::SurfaceLock surfaceLock(true);
  if (!window::is_presentable()) return false;
  ZezedoSurfaceDesc desc{};
  wgpu::Surface surface = webgpu::create_surface(webgpu::g_instance, desc, t.name.c_str());
  wgpu::SurfaceCapabilities caps;
  if (!surface || surface.GetCapabilities(webgpu::g_adapter, &caps) != wgpu::Status::Success) {
    Log.warn("{}: failed to bind new surface", t.name);
    return false;
  }
  const auto end = caps.formats + caps.formatCount;
  if ((t.usage & ~uint64_t(caps.usages)) != 0 ||
      std::find(caps.formats, end, wgpu::TextureFormat(efb_format())) == end)
    return false;
  std::lock_guard lock(t.surfaceMutex);
  t.surfaceIdentity.store(identity_of(surface), std::memory_order_release);
  t.surface = std::move(surface);
  t.configuredGeneration = 0;
  t.needsReconfigure = true;
  // Raised a second time, after the one in release_surface, so a snapshot taken between the two
  // does not match the new surface.
  t.surfaceGeneration.fetch_add(1, std::memory_order_acq_rel);
  // Leaving Lost is what stops ensure_sdl_target from rebinding again on its next call.
  t.status.store(uint8_t(TargetStatus::None), std::memory_order_release);
  return true;
}

}  // namespace

// Returns retired targets too, until they are erased, so callers for whom that matters check the
// flag themselves.
std::shared_ptr<TargetState> find(TargetHandle handle) {
  std::lock_guard lock(g_targetsMutex);
  const auto it = g_targets.find(handle);
  return it == g_targets.end() ? nullptr : it->second;
}

// Copies the target's side of the request. The source, viewport, overlay and ImGui data are left
// for the caller, and submit does nothing without a source view.
Request Request::from(const TargetSnapshot& s) {
  Request r;
  r.target = s.target;
  r.handle = s.handle;
  r.surfaceGeneration = s.surfaceGeneration;
  r.configGeneration = s.configGeneration;
  r.size = s.size;
  r.format = s.format;
  r.presentMode = s.presentMode;
  r.alphaMode = s.alphaMode;
  r.usage = s.usage;
  r.sdlTarget = s.sdlTarget;
  return r;
}

bool is_sdl_xfb() {
  const auto t = xfb_state();
  return t && !t->retired.load(std::memory_order_acquire) && t->sdlTarget.load(std::memory_order_acquire);
}

TargetSnapshot snapshot(TargetHandle handle, bool useEfbFormat) {
  const auto t = find(handle);
  if (!t) return {};
  // One lock over the whole copy keeps size, vsync and generation consistent; a new size paired
  // with an old generation could go unnoticed by submit.
  std::lock_guard lock(t->sizeMutex);
  if (t->retired.load(std::memory_order_acquire)) return {};
  TargetSnapshot s;
  s.target = t;
  s.handle = handle;
  s.surfaceGeneration = t->surfaceGeneration.load(std::memory_order_acquire);
  s.configGeneration = t->configGeneration;
  s.size = t->size;
  s.format = useEfbFormat ? efb_format() : t->format;
  s.presentMode = uint32_t(webgpu::select_present_mode(t->presentModes, t->vsync.load(std::memory_order_acquire)));
  s.alphaMode = t->alphaMode;
  s.usage = t->usage;
  s.sdlTarget = t->sdlTarget.load(std::memory_order_acquire);
  return s;
}

void submit(const Request& r) {
  if (!r.target || !r.source.view) return;
  TargetState& t = *r.target;
  window::SurfaceLock surfaceLock(r.sdlTarget);
  std::lock_guard lock(t.surfaceMutex);
  // A request for a retired, replaced or released surface is dropped without touching the status,
  // which by now describes the newer state.
  if (t.retired.load(std::memory_order_acquire) ||
      r.surfaceGeneration != t.surfaceGeneration.load(std::memory_order_acquire) || !t.surface)
    return;
  // A surface cannot be configured with a zero size, so an empty or unpresentable window skips the
  // frame and keeps the old configuration.
  if (r.size.nativeFbWidth == 0 || r.size.nativeFbHeight == 0 || (r.sdlTarget && !window::is_presentable())) {
    t.status.store(uint8_t(TargetStatus::Skipped), std::memory_order_release);
    return;
  }
  if (!render_worker::is_worker_thread()) Log.fatal("Surface configuration must run on the render worker");
  // Format and present mode are compared on their own because they come from the request: snapshot
  // may ask for the EFB format or the target's own without any change of generation.
  if (t.needsReconfigure || t.configuredGeneration != r.configGeneration ||
      uint32_t(t.configuration.format) != r.format || uint32_t(t.configuration.presentMode) != r.presentMode)
    configure(t, r);

  const wgpu::Texture texture = acquire(t);
  if (!texture) return;
  wgpu::TextureView view = texture.CreateView();
  const std::string encoderLabel = t.name + " encoder";
  wgpu::CommandEncoderDescriptor ed;
  ed.label = encoderLabel.c_str();
  const wgpu::CommandEncoder encoder = webgpu::g_device.CreateCommandEncoder(&ed);
  encode_blit(encoder, view, r);
  if (r.main && r.imgui) encode_imgui(encoder, view, r);
  const std::string bufferLabel = t.name + " command buffer";
  wgpu::CommandBufferDescriptor cd;
  cd.label = bufferLabel.c_str();
  const wgpu::CommandBuffer commands = encoder.Finish(&cd);
  webgpu::g_queue.Submit(1, &commands);
  if (t.surface.Present() == wgpu::Status::Success) {
    t.status.store(uint8_t(TargetStatus::Presented), std::memory_order_release);
    // Keeping just the newest future is enough, since it completes after the work submitted before
    // it. release_surface waits on it.
    t.pendingWork = work_done_future(r.main);
    return;
  }
  t.status.store(uint8_t(TargetStatus::Lost), std::memory_order_release);
  t.needsReconfigure = true;
  // Nothing was presented, so this future does not call after_present, but the submitted commands
  // still have to be waited for.
  t.pendingWork = work_done_future();
}

void set_vsync(bool enabled) {
  const auto t = xfb_state();
  if (!t) return;
  // snapshot reads the flag under the same mutex, so it sees the new vsync value together with the
  // raised generation, and the next submit picks the matching present mode.
  std::lock_guard lock(t->sizeMutex);
  if (t->vsync.load(std::memory_order_acquire) == enabled) return;
  t->vsync.store(enabled, std::memory_order_release);
  ++t->configGeneration;
}

void resize_sdl_target(TargetHandle handle, uint32_t windowWidth, uint32_t windowHeight, uint32_t pixelWidth,
                       uint32_t pixelHeight, float scale) {
  const auto t = find(handle);
  if (!t) return;
  // The window reports its own units here, whereas resize_present_target derives them from pixels
  // and scale.
  store_size(*t, {windowWidth, windowHeight, 0, 0, pixelWidth, pixelHeight, usable_scale(scale)});
}

// Builds and checks the new target completely before the previous one is destroyed, so a failure
// up to that point leaves the old picture source in use. A headless description makes no target:
// the handle stays 0 and the XFB target is simply detached.
bool bind_xfb_surface(wgpu::Surface&& surface, const ZezedoSurfaceDesc& desc) {
  const TargetHandle previous = xfb_target();
  TargetHandle handle = 0;
  if (desc.type != ZEZEDO_SURFACE_HEADLESS) {
    if (!surface) return false;
    const bool sdl = desc.type == ZEZEDO_SURFACE_SDL_WINDOW;
    ZezedoWindowSize size;
    if (sdl) {
      size = window::refresh_window_size();
    } else {
      if (desc.width == 0 || desc.height == 0) return false;
      size = present_size(desc.width, desc.height, desc.scale);
    }
    PresentTargetDesc td;
    td.label = "Primary XFB";
    td.surface = std::move(surface);
    td.width = size.nativeFbWidth;
    td.height = size.nativeFbHeight;
    td.scale = size.scale;
    td.usage = RenderAttachment;
    td.preferredFormat = efb_format();
    td.preferredAlphaMode = 0;
    td.vsync = webgpu::vsync_enabled();
    handle = create_present_target(std::move(td));
    if (handle == 0) return false;
    const auto t = find(handle);
    // create_present_target merely prefers the EFB format and may settle for another, which
    // set_xfb_target would refuse after the previous target was already gone.
    if (!has_format(*t, efb_format())) {
      destroy_present_target(handle);
      return false;
    }
    if (sdl) {
      {
        std::lock_guard lock(t->sizeMutex);
        t->sdlTarget.store(true, std::memory_order_release);
      }
      // Replaces the window size that create_present_target computed by rounding with the one the
      // window reported.
      resize_sdl_target(handle, size.width, size.height, size.nativeFbWidth, size.nativeFbHeight, size.scale);
    }
  }
  if (previous != 0) destroy_present_target(previous);
  if (!set_xfb_target(handle)) return false;
  if (desc.type != ZEZEDO_SURFACE_SDL_WINDOW) efb::set_display_size(desc.width, desc.height, desc.scale);
  return true;
}

bool replace_xfb_surface(const ZezedoSurfaceDesc& desc) {
  const bool external = desc.type != ZEZEDO_SURFACE_SDL_WINDOW && desc.type != ZEZEDO_SURFACE_HEADLESS;
  if (external && (desc.width == 0 || desc.height == 0)) return false;
  wgpu::Surface surface;
  if (desc.type != ZEZEDO_SURFACE_HEADLESS) {
    // The lock ends with this block. Destroying the previous target takes it on the render worker,
    // which would block if it were still held here.
    window::SurfaceLock lock(desc.type == ZEZEDO_SURFACE_SDL_WINDOW);
    surface = webgpu::create_surface(webgpu::g_instance, desc, "Primary XFB");
  }
  return bind_xfb_surface(std::move(surface), desc);
}

bool ensure_sdl_target() {
  const auto t = xfb_state();
  if (!t) return false;
  const uint8_t status = t->status.load(std::memory_order_acquire);
  // A skipped or not yet presented target keeps its surface; just Lost and Error lead to a rebind.
  if (status != uint8_t(TargetStatus::Lost) && status != uint8_t(TargetStatus::Error)) return true;
  const ZezedoWindowSize size = window::refresh_window_size();
  bool bound = false;
  // Release and rebind share one job and one hold of g_bindMutex. The job writes to locals by
  // reference, so it has to finish before run returns.
  render_worker::run([&] {
    std::lock_guard bind(g_bindMutex);
    release_surface(*t, "rebinding");
    bound = rebind_sdl_surface(*t);
  });
  if (!bound) return false;
  // Stored after the rebind, because the window may have changed size while the target had no
  // surface.
  resize_sdl_target(xfb_target(), size.width, size.height, size.nativeFbWidth, size.nativeFbHeight, size.scale);
  Log.info("{}: bound new surface ({}x{})", t->name, size.nativeFbWidth, size.nativeFbHeight);
  return true;
}

void release_sdl_surfaces(const char* reason) {
  std::vector<std::shared_ptr<TargetState>> targets;
  {
    // Shared pointers are copied out first, so the table is not locked while the worker releases
    // surfaces. The targets stay registered as Lost, ready for ensure_sdl_target.
    std::lock_guard lock(g_targetsMutex);
    for (const auto& [handle, t] : g_targets)
      if (t->sdlTarget.load(std::memory_order_acquire)) targets.push_back(t);
  }
  if (targets.empty()) return;
  render_worker::run([&] {
    std::lock_guard bind(g_bindMutex);
    for (const auto& t : targets) release_surface(*t, reason);
  });
}

void shutdown() {
  for (;;) {
    TargetHandle handle = 0;
    {
      std::lock_guard lock(g_targetsMutex);
      if (g_targets.empty()) return;
      // One handle is taken per round and the lock dropped, since destroy_present_target locks the
      // table itself and erases the entry, which would invalidate an iterator held here.
      handle = g_targets.begin()->first;
    }
    destroy_present_target(handle);
  }
}

}  // namespace zezedo::gfx::present
