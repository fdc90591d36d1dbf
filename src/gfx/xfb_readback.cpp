// The radio background: the presented picture read back from the GPU into
// the guest's XFB for the game's own conversion, and its half-resolution
// copy registered in place of the small texture the game makes of it; and
// the J5_FRAME_DUMP pictures, read back the same way.
#include <xxhash.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gfx/bridge_internal.h"
#include "gfx/copies.h"
#include "gfx/state.h"
#include "gfx/tex_dump.h"
#include "gfx/textures.h"
#include "gfx/xfb_convert.h"
#include "runtime/base/log.h"
#include "runtime/cpu/memory.h"
#include "zezedo/commands.hpp"
#include "zezedo/device.hpp"
#include "zezedo/fifo.hpp"
#include "zezedo/frame.hpp"
#include "zezedo/texture_replacement.hpp"

namespace rt::gfx {
namespace {

namespace fifo = zezedo::gx::fifo;
namespace wg = zezedo::webgpu;

// The half-resolution picture and its replacement. The registration is made with a raw pointer
// into pixels, so the two are dropped together through dropPicture.
struct TallcomPicture {
  std::vector<u8> pixels;
  u32 width = 0, height = 0;
  zezedo::texture::ReplacementRegistration registration;
};
TallcomPicture s_picture;

Tallcom s_tallcom;

// Copy textures the CPU overwrote while no frame was open: dropped when the
// next one opens, so zezedo never shows the stale copy.
std::vector<u32> s_staleCopies;

// How long a readback waits for the GPU before the game goes on without it.
constexpr u64 kMapBudgetNs = 2'000'000'000;
constexpr u64 kMapStepNs = 100'000'000;

// The order matters: drain the fifo, unregister, and only then free the pixels the registration
// was given. An id of 0 means nothing is registered, and the call is then a plain reset.
void dropPicture() {
  if (s_picture.registration.id != 0) {
    fifo::drain();
    zezedo::texture::unregister_replacement(s_picture.registration);
  }
  s_picture = TallcomPicture{};
}

// The evict command is followed directly by its 64-bit operand, the host pointer of the copy's
// destination; nothing may be written to the fifo between the two.
void dropCopy(u32 address) {
  detail::aur(zezedo::gx::GX_ZEZEDO_EVICT_COPY_TEXTURE);
  fifo::write_u64(reinterpret_cast<uintptr_t>(physPtr(address, 1)));
}

// The picture's texels into a mapped buffer; empty when the GPU gave none
// (`answered`: it said so within the budget).
struct Mapped {
  // Keeps the mapping alive: data points into this buffer and is valid until the caller unmaps it.
  wgpu::Buffer buffer;
  const u8* data = nullptr;
  u32 pitch = 0;
  bool answered = false;
};

Mapped readPicture(const wg::TextureWithSampler& picture) {
  Mapped out;
  const u32 w = picture.size.width, h = picture.size.height;
  // WebGPU wants bytesPerRow in multiples of 256, so rows may carry padding: 650 pixels are 2600
  // bytes and get a pitch of 2816. Readers must step by pitch, not by w * 4.
  out.pitch = (w * 4 + 255) / 256 * 256;
  wgpu::BufferDescriptor bd;
  bd.label = "CPU XFB read";
  bd.size = u64(out.pitch) * h;
  bd.usage = wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead;
  out.buffer = wg::g_device.CreateBuffer(&bd);
  wgpu::Texture texture = picture.texture;
  wgpu::TexelCopyTextureInfo src;
  src.texture = &texture;
  wgpu::TexelCopyBufferInfo dst;
  dst.buffer = &out.buffer;
  dst.layout.bytesPerRow = out.pitch;
  dst.layout.rowsPerImage = h;
  const wgpu::Extent3D size{w, h, 1};
  const wgpu::CommandEncoder encoder = wg::g_device.CreateCommandEncoder();
  encoder.CopyTextureToBuffer(&src, &dst, &size);
  const wgpu::CommandBuffer commands = encoder.Finish();
  wg::g_queue.Submit(1, &commands);
  // A map that times out still answers later (at the latest when the
  // instance goes): its answer must land in memory that outlives this call.
  struct Answer {
    bool answered = false, mapped = false;
  };
  const auto answer = std::make_shared<Answer>();
  const wgpu::Future f =
      out.buffer.MapAsync(wgpu::MapMode::Read, 0, bd.size, wgpu::CallbackMode::WaitAnyOnly,
                          [answer](wgpu::MapAsyncStatus s, wgpu::StringView) {
                            answer->answered = true;
                            answer->mapped = s == wgpu::MapAsyncStatus::Success;
                          });
  // At most 20 waits of 100 ms. The callback runs inside WaitAny, so the flag is tested again
  // before each wait; any status but a timeout, an error included, ends the loop.
  for (u64 waited = 0; !answer->answered && waited < kMapBudgetNs; waited += kMapStepNs)
    if (wg::g_instance.WaitAny(f, kMapStepNs) != wgpu::WaitStatus::TimedOut) break;
  // Without a mapping data is null, and answered tells a refusal from a timeout, which the callers
  // log differently.
  if (!answer->mapped) return {{}, nullptr, 0, answer->answered};
  out.answered = true;
  out.data = static_cast<const u8*>(out.buffer.GetConstMappedRange(0, bd.size));
  return out;
}

// The registers of maps 0 to 3 and 4 to 7 lie in two separate banks: map 5 has its image at 0xA9
// and its address at 0xB5. Addresses are stored in units of 32 bytes.
u32 mapImage(const Shadow& s, u32 m) { return s.bp[m < 4 ? 0x88 + m : 0xA8 + m - 4]; }
u32 mapAddress(const Shadow& s, u32 m) { return (s.bp[m < 4 ? 0x94 + m : 0xB4 + m - 4] & 0xFFFFFF) * 32; }

}  // namespace

const Tallcom& tallcom() { return s_tallcom; }

// The previous picture is dropped before any check, so every early return below leaves s_picture
// empty and tallcomSnapshotWritten then registers nothing.
void readXfbToRam(u32 xfbAddress, u32 width, u32 lines) {
  dropPicture();
  if (width == 0 || lines == 0 || !bridgeEnabled() || envFlag("J5_NO_XFB")) return;
  // yuyvPair works on two pixels, hence the even width. The limits also keep width * 2 * lines at
  // 2 MiB or less, well within u32.
  if (lines > 1024 || width > 1024 || (width & 1)) return;
  u8* guest = physPtr(xfbAddress, width * 2 * lines);
  if (!guest) return;
  fifo::drain();
  // The mask takes off the top two address bits, so 0x80123400 and 0xC0123400 find the same
  // picture.
  const wg::TextureWithSampler picture = zezedo::gfx::detail::xfb_at(xfbAddress & 0x3FFFFFFF);
  if (!picture.texture) return;
  if (copyStats().displayCopyThisFrame) endFrame();
  zezedo::gfx::synchronize();
  Mapped m = readPicture(picture);
  if (!m.data) {
    if (m.answered)
      logf("gfx", "could not map XFB %08X for CPU conversion", xfbAddress);
    else
      logf("gfx", "could not map XFB %08X for CPU conversion (no answer within 2 s)", xfbAddress);
    return;
  }
  // The view borrows the mapped memory, so both conversions have to finish before Unmap.
  const PictureView view{m.data, picture.size.width, picture.size.height, m.pitch,
                         picture.format == wgpu::TextureFormat::BGRA8Unorm};
  const std::vector<u8> yuyv = pictureToYuyv(view, width, lines);
  std::memcpy(guest, yuyv.data(), yuyv.size());
  s_picture.pixels = halfResolutionCopy(view, s_picture.width, s_picture.height);
  m.buffer.Unmap();
  logf("gfx", "read XFB %08X (%ux%u YUYV) for CPU conversion", xfbAddress, width, lines);
}

// Runs once the game has written its small texture at textureAddress: the texels are hashed as
// they stand now, and the picture kept by readXfbToRam is registered for that hash. The address,
// image word and identity saved here are what radioPictureDraw compares draws with.
void tallcomSnapshotWritten(u32 textureAddress, u32 width, u32 height, bool black) {
  if (!bridgeEnabled()) return;
  const u32 address = textureAddress & 0x3FFFFFFF;
  s_tallcom.address = address;
  // A black snapshot must not show the old picture; with the pixels gone the registration below is
  // skipped.
  if (black) dropPicture();
  const bool sized = width >= 1 && width <= 1024 && height >= 1 && height <= 1024;
  if (sized && !s_picture.pixels.empty()) {
    // Blocks of 4 × 4 texels take 32 bytes, and partial blocks count whole: 320 × 240 needs 80 *
    // 60 * 32 = 153600 bytes.
    const u32 bytes = 32 * ((width + 3) / 4) * ((height + 3) / 4);
    if (const u8* texels = physPtr(address, bytes)) {
      const zezedo::texture::TextureSourceKey key{XXH64(texels, bytes, 0), 0, width, height, 4, false};
      zezedo::texture::RawTextureReplacement raw;
      raw.data = s_picture.pixels.data();
      raw.size = s_picture.pixels.size();
      raw.width = s_picture.width;
      raw.height = s_picture.height;
      raw.mips = 1;
      raw.format = 0x46;
      raw.name = "Tallcom background";
      s_picture.registration = zezedo::texture::register_replacement(key, raw, {1000});
      logf("gfx", "Tallcom background %ux%u at half framebuffer resolution (guest %ux%u)", s_picture.width,
           s_picture.height, width, height);
    }
  }
  // A GPU copy made to this address would hide the new texels. ensureFrame may still leave no
  // frame open, and then the eviction waits for frameOpened.
  if (forgetCopyDest(address)) {
    detail::ensureFrame();
    if (detail::frameOpen())
      dropCopy(address);
    else
      s_staleCopies.push_back(address);
  }
  forgetTextureContents();
  // Zero stands for no known texture and makes radioPictureDraw answer false, also when the size
  // is out of range.
  s_tallcom.textureId = 0;
  if (address != 0 && sized) {
    // Same layout as the image register, so the two compare directly: 320 × 240 gives 0x43BD3F.
    // Sizes of 1 to 1024 fit the two ten-bit fields once reduced by one.
    s_tallcom.image = (height - 1) << 10 | (width - 1) | 0x400000;
    const TexIdentity id = textureIdentity(address, s_tallcom.image, false, 1, physPtr(address, 1));
    s_tallcom.textureId = id.id;
    s_tallcom.textureVersion = id.version;
  }
}

// True when the map selected in register 0x28 holds the snapshot unchanged. The cheap register
// comparisons come first; the identity check then rejects an address whose contents have since
// been replaced.
bool detail::radioPictureDraw() {
  const Tallcom& t = s_tallcom;
  const Shadow& s = shadow();
  if (t.address == 0 || !(s.bp[0x28] >> 6 & 1) || (s.bp[0x00] & 0xF) == 0) return false;
  // The low three bits pick the map: 0x42 has bit 6 set and means map 2.
  const u32 m = s.bp[0x28] & 7;
  if (mapAddress(s, m) != t.address || mapImage(s, m) != t.image) return false;
  const TexIdentity id = textureIdentity(t.address, t.image, false, 1, physPtr(t.address, 1));
  return t.textureId != 0 && id.id == t.textureId && id.version == t.textureVersion;
}

// Sends the evictions that had no frame to go into, then empties the list so they go out once.
void detail::frameOpened() {
  for (u32 address : s_staleCopies) dropCopy(address);
  s_staleCopies.clear();
}

void detail::dumpPresentedFrame() {
  // The variable is read on the first call and kept; unset or empty turns the dump off.
  static const char* dir = getenv("J5_FRAME_DUMP");
  if (!dir || !*dir) return;
  const u64 frame = frameCounter();
  const wg::TextureWithSampler picture = zezedo::gfx::detail::xfb_present_source();
  if (!picture.texture) {
    static bool said = false;
    if (!said) logf("gfx", "J5_FRAME_DUMP: frame %llu presented no picture; such frames are not written",
                    static_cast<unsigned long long>(frame));
    said = true;
    return;
  }
  zezedo::gfx::synchronize();
  Mapped m = readPicture(picture);
  if (!m.data) {
    logf("gfx", "J5_FRAME_DUMP: could not map frame %llu's picture%s: not written",
         static_cast<unsigned long long>(frame), m.answered ? "" : " within 2 s");
    return;
  }
  const u32 w = picture.size.width, h = picture.size.height;
  const bool bgra = picture.format == wgpu::TextureFormat::BGRA8Unorm;
  std::vector<u8> rgba(size_t(w) * h * 4);
  for (u32 y = 0; y < h; ++y) {
    // The mapped rows are pitch bytes apart while the PNG rows are packed, so both row starts are
    // worked out afresh for every y.
    const u8* row = m.data + size_t(y) * m.pitch;
    u8* out = rgba.data() + size_t(y) * w * 4;
    for (u32 x = 0; x < w; ++x, row += 4, out += 4) {
      out[0] = row[bgra ? 2 : 0];
      out[1] = row[1];
      out[2] = row[bgra ? 0 : 2];
      out[3] = 255;  // the EFB's alpha is not what the screen shows
    }
  }
  m.buffer.Unmap();
  char name[32];
  // Frame 42 becomes /frame_00042.png. Even a 20-digit frame number fits: 7 + 20 + 4 characters
  // and the terminator make 32.
  std::snprintf(name, sizeof name, "/frame_%05llu.png", static_cast<unsigned long long>(frame));
  const std::string path = std::string(dir) + name;
  if (!texdump::writePng(path, w, h, rgba.data())) logf("gfx", "J5_FRAME_DUMP: could not write %s", path.c_str());
}

void detail::dropRadioPicture() { dropPicture(); }

// Forgets the picture, the snapshot and the waiting evictions; these are not sent, unlike in
// frameOpened.
void detail::resetReadback() {
  dropPicture();
  s_tallcom = Tallcom{};
  s_staleCopies.clear();
}

}  // namespace rt::gfx
