// Offscreen passes with their target cache, pass snapshots with their
// per-slot pools, and palette conversions queued before a pass.
#include <array>
#include <cstring>
#include <vector>

#include "zezedo/fifo.hpp"
#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/core/lru_cache.hpp"
#include "zezedo/lib/gfx/frame/frame.hpp"
#include "zezedo/lib/gfx/record/recorder_internal.hpp"
#include "zezedo/lib/gfx/texture/tex_copy_conv.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"
#include "zezedo/lib/webgpu/render_texture.hpp"

namespace zezedo::gfx {
namespace {

using detail::FramePacket;
using detail::NoPass;
using detail::open_pass;
using detail::RenderPass;
constexpr const Module& Log = detail::RecorderLog;

// All four fields must match for a cached target to be reused. A larger target is not lent out for
// a smaller request.
struct OffscreenCacheKey {
  uint32_t width = 0, height = 0, colorFormat = 0, depthFormat = 0;
  bool operator==(const OffscreenCacheKey&) const = default;
};
struct OffscreenCacheKeyHash {
  size_t operator()(const OffscreenCacheKey& k) const {
    uint64_t h = 0xCBF29CE484222325ull;
    // FNV-1a mixing, fed a 32-bit word at a time instead of a byte. The 64-bit product wraps,
    // which is defined for unsigned values.
    for (uint32_t v : {k.width, k.height, k.colorFormat, k.depthFormat}) h = (h ^ v) * 0x100000001B3ull;
    return size_t(h);
  }
};
struct OffscreenCacheEntry {
  webgpu::TextureWithSampler color, depth;
};

LruCache<OffscreenCacheKey, OffscreenCacheEntry, OffscreenCacheKeyHash> g_offscreenCache{RenderTextureCacheLimits};

struct PassSnapshotEntry {
  webgpu::TextureWithSampler color, depth, normal;
};
// `used` counts the entries given out since the slot was last reset. Entries past it keep their
// textures for later calls.
struct PassSnapshotPool {
  std::vector<PassSnapshotEntry> entries;
  uint64_t used = 0;
};
// One pool per frame slot, so that recording into one slot does not hand out textures that another
// slot's frame still refers to.
std::array<PassSnapshotPool, detail::FrameSlotCount> g_passSnapshotPools;

webgpu::TextureWithSampler create_texture(const char* label, uint32_t width, uint32_t height,
                                          wgpu::TextureFormat format, wgpu::TextureUsage usage) {
  wgpu::TextureDescriptor desc;
  desc.label = label;
  desc.usage = usage;
  desc.size = {width, height, 1};
  desc.format = format;
  webgpu::TextureWithSampler t;
  t.texture = webgpu::g_device.CreateTexture(&desc);
  t.view = t.texture.CreateView();
  t.size = desc.size;
  t.format = format;
  return t;
}

// Exact match on size and format. An entry without a texture does not fit, so a fresh pool entry
// takes the same path as one of the wrong size.
bool fits(const webgpu::TextureWithSampler& t, uint32_t width, uint32_t height, wgpu::TextureFormat format) {
  return t.texture && t.size.width == width && t.size.height == height && t.format == format;
}

// Bytes a texel of the formats used for render targets takes on the GPU.
uint64_t texel_bytes(uint32_t format) {
  switch (wgpu::TextureFormat(format)) {
    case wgpu::TextureFormat::RGBA16Float: return 8;
    case wgpu::TextureFormat::Depth24PlusStencil8:
    case wgpu::TextureFormat::Depth32FloatStencil8: return 8;
    case wgpu::TextureFormat::Depth16Unorm: return 2;
    default: return 4;
  }
}

// The GPU cost charged to the cache. A 640x480 target at 4 bytes of color and 8 of depth is 307200
// * 12 = 3686400 bytes. The cast comes first so that the product is formed in 64 bits.
uint64_t target_bytes(const OffscreenCacheKey& k) {
  return uint64_t(k.width) * k.height * (texel_bytes(k.colorFormat) + texel_bytes(k.depthFormat));
}

void insert_offscreen(const OffscreenCacheKey& key, OffscreenCacheEntry entry) {
  // Larger than the whole budget: the caller keeps its own copy for this use.
  const auto pos = g_offscreenCache.insert(key, std::move(entry), target_bytes(key), false);
  g_offscreenCache.trim(pos);
}

OffscreenCacheEntry offscreen_targets(uint32_t width, uint32_t height) {
  const OffscreenCacheKey key{width, height, uint32_t(webgpu::g_efbFormat),
                              uint32_t(webgpu::g_graphicsConfig.depthFormat)};
  // An entry without a color texture, such as one from `seed_offscreen_cache`, counts as a miss.
  // Two passes of the same size may get the same textures; `begin_offscreen` clears color and
  // depth, so the later one does not start from the earlier picture.
  if (auto hit = g_offscreenCache.find(key); hit && (*hit)->value.color.texture) return (*hit)->value;
  OffscreenCacheEntry e;
  e.color = create_texture("Offscreen Color", width, height, wgpu::TextureFormat(key.colorFormat),
                           wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::TextureBinding |
                               wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::CopySrc);
  e.depth = create_texture("Offscreen Depth", width, height, wgpu::TextureFormat(key.depthFormat),
                           wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::TextureBinding);
  // Passes a copy of the handles, so `e` stays usable even if trimming drops the entry at once.
  insert_offscreen(key, e);
  return e;
}

// Queues the open offscreen pass and lets go of its targets. `offscreen` and `currentPass` stay as
// they are: the callers either start the next offscreen pass or go back to the EFB.
void finish_current_offscreen() {
  FrameRecorder& r = detail::recorder();
  RenderPass* p = open_pass();
  if (!p) Log.fatal("finish_current_offscreen called outside of an active recording frame");
  if (!r.offscreen) Log.fatal("finish_current_offscreen called without an active offscreen pass");
  // An offscreen picture nobody copies, snapshots or presents is not drawn.
  p->skip = !p->has_consumer();
  detail::enqueue_pass(*r.packet, r.currentPass);
  r.offscreenColor = {};
  r.offscreenDepth = {};
}

}  // namespace

void FrameRecorder::begin_offscreen(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) Log.fatal("begin_offscreen requires nonzero dimensions ({}x{})", width, height);
  RenderPass* p = open_pass();
  if (!p) Log.fatal("begin_offscreen called outside of an active recording frame");
  if (offscreen) {
    // From one offscreen target to the next: the EFB stays suspended.
    finish_current_offscreen();
  } else {
    if (suspendedPass) Log.fatal("suspend_efb called with an EFB pass already suspended");
    // An EFB pass that something reads is queued as it stands. Otherwise it is taken out of the
    // packet whole, so that drawing can go on in it later. With the EFB pass at index 3, it is
    // popped, the offscreen pass becomes 3, and `end_offscreen` puts the EFB pass back at 4.
    // `pop_back` needs the open pass to be the last one in the packet.
    if (p->has_consumer()) {
      detail::enqueue_pass(*packet, currentPass);
    } else {
      suspendedPass.emplace(std::move(*p));
      packet->passes.pop_back();
      --currentPass;
    }
    // Saved just on the way out of the EFB. Going from one offscreen pass to the next, `viewport`
    // and `scissor` already hold offscreen values, and saving them would lose those of the EFB.
    savedViewport = viewport;
    savedScissor = scissor;
  }
  if (!packet) Log.fatal("start_offscreen called outside of an active recording frame");
  const OffscreenCacheEntry targets = offscreen_targets(width, height);
  offscreenColor = targets.color;
  offscreenDepth = targets.depth;
  RenderPass pass;
  pass.label = "Offscreen";
  auto& a = pass.colorAttachments[0];
  a.kind = AttachmentKind::Color;
  a.format = uint32_t(offscreenColor.format);
  a.size = {width, height, 1};
  a.view = offscreenColor.view;
  a.clear = true;
  a.clearColor = {0, 0, 0, 0};
  pass.colorAttachmentCount = 1;
  // The target has a single sample, so the view drawn to can also serve as the one depth is read
  // from.
  pass.depthView = offscreenDepth.view;
  pass.depthCopyView = offscreenDepth.view;
  pass.depthFormat = uint32_t(offscreenDepth.format);
  pass.colorTexture = offscreenColor.texture;
  pass.colorView = offscreenColor.view;
  pass.sampleCount = 1;
  pass.depthClear = true;
  pass.hasDepth = true;
  // Depth is reversed: 0 is the far plane.
  pass.depthClearValue = 0.0f;
  pass.commands.reserve(2048);
  // May move the elements of `passes`, so `p` must not be used from here on.
  packet->passes.push_back(std::move(pass));
  currentPass = uint32_t(packet->passes.size() - 1);
  offscreen = true;
  viewport = {0, 0, float(width), float(height), 0, 1};
  scissor = {0, 0, int32_t(width), int32_t(height)};
  // Must follow the change of `currentPass`: the commands go into the open pass, and a new pass
  // starts without the viewport and scissor of the one before.
  detail::restore_state();
}

void FrameRecorder::end_offscreen() {
  finish_current_offscreen();
  if (!packet) Log.fatal("restore_efb called outside of an active recording frame");
  if (!offscreen) Log.fatal("restore_efb called without a suspended EFB pass");
  offscreen = false;
  // A suspended pass comes back with its commands and clears intact. If the EFB pass was queued
  // instead, a new one is opened that loads its targets, since clearing would wipe what the queued
  // pass drew.
  if (suspendedPass) {
    packet->passes.push_back(std::move(*suspendedPass));
    // Emptied explicitly, because a moved-from optional still holds a value and the next
    // `begin_offscreen` would take it for a suspended pass.
    suspendedPass.reset();
  } else {
    RenderPass pass;
    pass.label = "EFB";
    detail::set_efb_targets(pass);
    for (auto& a : pass.colorAttachments) a.clear = false;
    pass.depthClear = false;
    pass.commands.reserve(2048);
    packet->passes.push_back(std::move(pass));
  }
  // Relies on the offscreen pass having been the last in the packet, so that the next index is
  // that of the pass just appended.
  ++currentPass;
  detail::set_efb_targets(packet->passes[currentPass]);
  viewport = savedViewport;
  scissor = savedScissor;
  detail::restore_state();
}

// The checked way into `begin_offscreen`: conditions that are fatal there give a warning and false
// here. It also refuses a second offscreen pass, though `begin_offscreen` itself can go from one
// to the next.
bool create_pass(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) {
    Log.warn("create_pass: invalid size {}x{}", width, height);
    return false;
  }
  // Drained before the open pass is looked at, so that GX commands already written are recorded
  // ahead of the switch.
  gx::fifo::drain();
  if (!open_pass()) {
    Log.warn("create_pass: called outside an active render pass");
    return false;
  }
  FrameRecorder& r = detail::recorder();
  if (r.offscreen) {
    Log.warn("create_pass: an offscreen pass is already active (nesting is unsupported)");
    return false;
  }
  r.begin_offscreen(width, height);
  return true;
}

// Attaches snapshot textures to the open pass, seals it and reopens the EFB. `out` is emptied
// first, so a refused call leaves no old handles in it.
bool resolve_pass(const ResolveDesc& desc, ResolvedTargets& out) {
  out = {};
  gx::fifo::drain();
  FrameRecorder& r = detail::recorder();
  RenderPass* open = open_pass();
  if (!open) {
    Log.warn("resolve_pass: called outside an active render pass");
    return false;
  }
  RenderPass& p = *open;
  bool depth = desc.depth;
  // Missing depth support does not fail the call. The other snapshots are still made and
  // `out.depth` stays null, which callers have to check for.
  if (depth && !tex_copy_conv::snapshot_depth_supported()) {
    depth = false;
    static RepeatLimit once{1};
    if (once.allow()) Log.warn("resolve_pass: depth snapshots are unsupported on this device");
  }
  const bool normal = desc.normal && p.normalTexture;
  // A request for normals that the configuration has no buffer for is noted in
  // `normalBufferPending`. This call still returns true, with no normal texture unless the pass
  // has one.
  if (desc.normal && !r.offscreen && !webgpu::g_graphicsConfig.normalBuffer && webgpu::g_hasCoreFeatures &&
      webgpu::g_graphicsConfig.msaaSamples <= 1)
    r.normalBufferPending = true;
  const uint32_t W = p.width(), H = p.height();
  if (desc.color || depth || normal) {
    PassSnapshotPool& pool = g_passSnapshotPools[r.slot % g_passSnapshotPools.size()];
    // Each call takes one entry, whichever of the three textures it fills. With two entries both
    // used, a third is appended; after a reset the same three are given out again from the first.
    // `e` is valid until the next append.
    if (pool.used == pool.entries.size()) pool.entries.emplace_back();
    PassSnapshotEntry& e = pool.entries[pool.used++];
    if (desc.color) {
      const auto format = webgpu::g_efbFormat;
      if (!fits(e.color, W, H, format))
        e.color = create_texture("Pass Snapshot Color", W, H, format,
                                 wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::CopyDst |
                                     wgpu::TextureUsage::CopySrc);
      p.snapshotColor = e.color.texture;
      out.color = e.color.texture;
      out.colorView = e.color.view;
      out.format = uint32_t(e.color.format);
    }
    if (depth) {
      // Depth is stored as R32Float and has RenderAttachment instead of CopyDst usage: it is
      // written by rendering, not by a texture copy. That is why the pass is given a view here,
      // but textures for color and normal.
      if (!fits(e.depth, W, H, wgpu::TextureFormat::R32Float))
        e.depth = create_texture("Pass Snapshot Depth", W, H, wgpu::TextureFormat::R32Float,
                                 wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::TextureBinding |
                                     wgpu::TextureUsage::CopySrc);
      p.snapshotDepth = e.depth.view;
      out.depth = e.depth.texture;
      out.depthView = e.depth.view;
    }
    if (normal) {
      if (!fits(e.normal, W, H, wgpu::TextureFormat::RGB10A2Unorm))
        e.normal = create_texture("Pass Snapshot Normal", W, H, wgpu::TextureFormat::RGB10A2Unorm,
                                  wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::CopyDst |
                                      wgpu::TextureUsage::CopySrc);
      p.snapshotNormal = e.normal.texture;
      out.normal = e.normal.texture;
      out.normalView = e.normal.view;
    }
  }
  out.width = W;
  out.height = H;
  // The snapshot fields must be set before this point, since both branches decide from the pass's
  // consumers whether it is drawn. An EFB pass without a consumer is still kept if it drew or
  // cleared something.
  if (r.offscreen) {
    r.end_offscreen();
  } else {
    p.skip = !p.has_consumer() && !detail::has_output(p);
    detail::seal_and_resume();
  }
  return true;
}

void FrameRecorder::queue_palette_conv(tex_palette_conv::ConvRequest request) {
  RenderPass* p = open_pass();
  if (!p) return;
  // A sealed pass has already been queued, so a conversion added now could come too late to run
  // ahead of it. With no open pass the request is dropped silently.
  if (p->sealed)
    Log.fatal("Attempted to append palette conversion to sealed render pass {}", detail::recorder().currentPass);
  p->paletteConversions.push_back(std::move(request));
}

namespace detail {

void advance_offscreen_cache() { g_offscreenCache.tick(); }

// Rewinds the counts and keeps the textures. The slot's earlier frame must be done with them, as
// the next calls hand out the same entries again.
void reset_pools(uint64_t slot) {
  g_passSnapshotPools[slot % g_passSnapshotPools.size()].used = 0;
  reset_present_pool(slot);
}

void shutdown_offscreen() {
  while (!g_offscreenCache.empty()) g_offscreenCache.erase(std::prev(g_offscreenCache.end()));
  g_offscreenCache.set_tick(0);
  for (PassSnapshotPool& pool : g_passSnapshotPools) pool = {};
}

namespace testing {

// Adds an entry without textures, charged at the full size its key implies, so limits can be
// exercised without allocating GPU memory.
void seed_offscreen_cache(uint32_t width, uint32_t height, uint32_t colorFormat, uint32_t depthFormat) {
  insert_offscreen({width, height, colorFormat, depthFormat}, {});
}

bool is_offscreen_cached(uint32_t width, uint32_t height, uint32_t colorFormat, uint32_t depthFormat) {
  for (auto it = g_offscreenCache.begin(); it != g_offscreenCache.end(); ++it)
    if (it->key == OffscreenCacheKey{width, height, colorFormat, depthFormat}) return true;
  return false;
}

// Bytes and entry count, both without the pinned entries.
std::pair<uint64_t, uint64_t> offscreen_cache_stats() {
  return {g_offscreenCache.total_bytes() - g_offscreenCache.pinned_bytes(),
          g_offscreenCache.size() - g_offscreenCache.pinned_count()};
}

// Counts textures, not entries: one entry holding color and depth adds 2.
uint64_t pooled_snapshots() {
  uint64_t n = 0;
  for (const PassSnapshotPool& pool : g_passSnapshotPools)
    for (const PassSnapshotEntry& e : pool.entries) n += bool(e.color.texture) + bool(e.depth.texture) + bool(e.normal.texture);
  return n;
}

}  // namespace testing
}  // namespace detail
}  // namespace zezedo::gfx
