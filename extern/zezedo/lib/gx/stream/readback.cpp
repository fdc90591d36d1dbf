/*
 * Carries readback requests through the command stream and hands back their results. The capture
 * functions check the arguments and append a command; the matching handlers decode it later,
 * against the GX state at that point of the stream, and record a job for the frame. Each writer
 * and its handler must agree byte for byte on the item layout. A request refused while recording
 * returns false, whereas one that fails during decoding is only logged or marked as failed on its
 * job. get then reads the latest packet of the stream.
 */
#include "zezedo/lib/gx/stream/readback.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "zezedo/fifo.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gfx/sink/readback_streams.hpp"
#include "zezedo/lib/gx/state/viewport.hpp"
#include "zezedo/lib/gx/stream/command_processor.hpp"

namespace zezedo::gx::readback {

namespace {

constexpr Module Log{"zezedo::gx::readback"};
namespace rb = gfx::readback;

struct Header {
  uint64_t stream = 0, sequence = 0;
  uint32_t count = 0;
};

// Call this after all checks have passed: it takes a sequence number from the stream and starts a
// command that must be completed. read_header takes up after the subcommand, at the stream id.
void write_header(uint16_t sub, uint64_t stream, uint32_t count) {
  fifo::write_u8(GX_CMD_ZEZEDO);
  fifo::write_u16(sub);
  fifo::write_u64(stream);
  fifo::write_u64(rb::next_sequence(stream));
  fifo::write_u32(count);
}

// The count comes from the stream: its items must be there before anything
// is sized by it (a short span is the reader's overrun).
Header read_header(ByteReader& r, uint32_t itemBytes, uint32_t extra) {
  Header h;
  h.stream = r.read<uint64_t>();
  h.sequence = r.read<uint64_t>();
  h.count = r.read<uint32_t>();
  uint64_t at = r.pos;
  // A trial skip over the whole payload, then back. Three peeks need 1 + 3 * 13 = 40 bytes. The
  // product is 64-bit, so a huge count cannot wrap to a small size.
  r.skip(extra + uint64_t(h.count) * itemBytes);
  r.pos = at;
  return h;
}

template <typename T>
bool common_checks(uint64_t stream, const T* items, uint32_t count) {
  if (count == 0 || !items || !rb::valid_stream(stream)) {
    Log.warn("capture rejected: {}", "invalid capture arguments");
    return false;
  }
  // Checked before the key vector below is sized by the count.
  if (count > kMaxItems) {
    Log.warn("capture rejected: {}", "capture exceeds the item limit");
    return false;
  }
  if (fifo::in_display_list()) {
    Log.warn("capture rejected: {}", "captures cannot be recorded into display lists");
    return false;
  }
  std::vector<uint64_t> keys(count);
  for (uint32_t i = 0; i < count; ++i) keys[i] = items[i].key;
  // Sorting a copy puts equal keys side by side and leaves the caller's order alone: 7, 3, 7
  // becomes 3, 7, 7, and 7 is reported.
  std::sort(keys.begin(), keys.end());
  auto dup = std::adjacent_find(keys.begin(), keys.end());
  if (dup != keys.end()) {
    Log.warn("capture rejected: duplicate key {:#x}", *dup);
    return false;
  }
  return true;
}

// The default value, with active false, stands for no open frame.
struct Capture {
  bool active = false, offscreen = false;
  uint32_t width = 0, height = 0;
};

Capture readback_capture() {
  if (!gfx::open_frame()) return {};
  gfx::RenderTargetLayout l = gfx::get_render_target_layout();
  return {true, gfx::is_offscreen(), l.width(), l.height()};
}

void fail(const char* reason) { Log.warn("capture failed: {}", reason); }

// One pixel rectangle to gather; outWord is the index of its result in 32-bit words.
struct GatherJob {
  uint32_t x, y, width, height, outWord, color, alphaMode, pixelFormat;
};
struct GatherParams {
  uint32_t jobCount, totalWords, pad0, pad1, scaleNumX, scaleDenX, scaleNumY, scaleDenY, targetWidth, targetHeight,
      pad2, pad3;
};
// tilesX is the row length in tiles; wordCount and outWord are in 32-bit words, not bytes.
struct CopyPackParams {
  uint32_t family, encoding, tileWidth, tileHeight, tileBytes, tilesX, width, height, srcWidth, srcHeight, wordCount,
      outWord, quantizeRgba6, pad0, pad1, pad2;
};
// These structs are pushed as raw bytes, so their sizes are pinned. The pad fields fill them up to
// multiples of 16 bytes.
static_assert(sizeof(GatherJob) == 32 && sizeof(GatherParams) == 48 && sizeof(CopyPackParams) == 64);

}  // namespace

// Gives the tile layout of a copy format. tileBytes covers a whole tile: 8x8 at 4 bits, 8x4 at 8
// bits and 4x4 at 16 bits each make 32 bytes, and 4x4 at 32 bits makes 64. The sizes are multiples
// of 4, so the later division into words is exact. Unlisted formats come back with supported false
// and zero tile sizes, and must not be used as divisors.
FormatInfo format_info(uint32_t f) {
  switch (f) {
    case 0x00: case 0x20: case 0x30:
      return {0, 1, 8, 8, 32, false, true};
    case 0x01: case 0x11: case 0x39: case 0x3A:
      return {1, 0, 8, 4, 32, false, true};
    case 0x27: case 0x28: case 0x29: case 0x2A:
      return {1, 0, 8, 4, 32, true, true};
    case 0x02: case 0x22:
      return {1, 2, 8, 4, 32, false, true};
    case 0x03: case 0x13: case 0x3C:
      return {2, 3, 4, 4, 32, false, true};
    case 0x23: case 0x2B: case 0x2C:
      return {2, 3, 4, 4, 32, true, true};
    case 0x04:
      return {2, 4, 4, 4, 32, false, true};
    case 0x05:
      return {2, 5, 4, 4, 32, false, true};
    case 0x06:
      return {3, 6, 4, 4, 64, true, true};
    case 0x16:
      return {3, 6, 4, 4, 64, false, true};
    default:
      return {};
  }
}

bool capture_peeks(uint64_t stream, const ZezedoReadbackPeekRequest* items, uint32_t count, GXAlphaReadMode mode) {
  if (!rb::supported()) return false;
  if (!common_checks(stream, items, count)) return false;
  uint64_t efb = vi::configured_fb_size();
  // The size packs the width in the low 32 bits and the height in the high 32.
  uint32_t ew = uint32_t(efb), eh = uint32_t(efb >> 32);
  for (uint32_t i = 0; i < count; ++i) {
    if (items[i].kind > 1) {
      Log.warn("capture rejected: invalid peek kind {}", items[i].kind);
      return false;
    }
    if (items[i].x >= ew || items[i].y >= eh) {
      Log.warn("capture rejected: EFB point ({}, {}) is outside the {}x{} EFB", items[i].x, items[i].y, ew, eh);
      return false;
    }
  }
  // Everything is validated by now, so a rejected request leaves no partial command in the stream.
  // Each item is 13 bytes: key 8, kind 1, x 2, y 2, after one mode byte. handle_capture_peeks
  // relies on these numbers.
  write_header(GX_ZEZEDO_CAPTURE_PEEKS, stream, count);
  fifo::write_u8(uint8_t(mode));
  for (uint32_t i = 0; i < count; ++i) {
    fifo::write_u64(items[i].key);
    fifo::write_u8(uint8_t(items[i].kind));
    fifo::write_u16(items[i].x);
    fifo::write_u16(items[i].y);
  }
  return true;
}

// Only a null destination is refused here. Whether an address really is a copy destination depends
// on the commands before this one, so handle_capture_copies finds out.
bool capture_copies(uint64_t stream, const ZezedoReadbackCopySrc* items, uint32_t count) {
  if (!rb::supported()) return false;
  if (!common_checks(stream, items, count)) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (!items[i].dest) {
      Log.warn("capture rejected: {}", "null copy source");
      return false;
    }
  write_header(GX_ZEZEDO_CAPTURE_COPIES, stream, count);
  for (uint32_t i = 0; i < count; ++i) {
    fifo::write_u64(items[i].key);
    // The address travels as a plain 64-bit number and serves as the lookup key in copyTextures.
    fifo::write_u64(uint64_t(reinterpret_cast<uintptr_t>(items[i].dest)));
  }
  return true;
}

// Returns true if at least one destination was filled, so the caller must look at each filled
// flag. The flags are cleared on every path, which keeps a result of an earlier call from passing
// as new.
bool get(uint64_t stream, ZezedoReadbackDest* dests, uint32_t count) {
  auto clear = [&] {
    for (uint32_t i = 0; dests && i < count; ++i) dests[i].filled = false;
  };
  if (!rb::supported()) {
    clear();
    return false;
  }
  bool bad = count == 0 || !dests || !rb::valid_stream(stream);
  for (uint32_t i = 0; !bad && i < count; ++i) bad = dests[i].buffer == nullptr;
  if (bad) {
    Log.warn("invalid read arguments");
    clear();
    return false;
  }
  // The shared pointer keeps this packet alive while its bytes are copied.
  std::shared_ptr<const rb::Packet> packet = rb::latest(stream);
  clear();
  if (!packet) return false;
  bool any = false;
  for (uint32_t i = 0; i < count; ++i) {
    const rb::Output* o = packet->find(dests[i].key);
    if (!o) continue;
    // Sizes must match exactly; a mismatch skips this destination and the others are still served.
    if (o->size != dests[i].size) {
      Log.warn("invalid read: key {:#x} has a {}-byte result, not {}", dests[i].key, o->size, dests[i].size);
      continue;
    }
    std::memcpy(dests[i].buffer, packet->bytes.data() + o->offset, o->size);
    dests[i].filled = true;
    any = true;
  }
  return any;
}

// Reads the whole command before any check can fail, so the reader stands at the next command even
// when the capture is given up.
void handle_capture_peeks(ByteReader& r) {
  Header h = read_header(r, 13, 1);
  uint8_t mode = r.read<uint8_t>();
  const GXState& s = g_gxState;
  std::vector<GatherJob> jobs(h.count);
  std::vector<rb::Output> outputs(h.count);
  bool anyColour = false;
  for (uint32_t i = 0; i < h.count; ++i) {
    uint64_t key = r.read<uint64_t>();
    uint8_t kind = r.read<uint8_t>();
    uint16_t x = r.read<uint16_t>(), y = r.read<uint16_t>();
    jobs[i] = {x, y, 1, 1, i, kind == 1 ? 1u : 0u, mode, s.pixelFmt};
    // One 32-bit word per peek: item 3 has its result at byte 12.
    outputs[i] = {key, 4 * i, 4};
    anyColour |= kind == 1;
  }
  Capture c = readback_capture();
  if (!c.active) return fail("no active frame to capture");
  if (c.offscreen) return fail("EFB capture inside an offscreen framebuffer is unsupported");
  // Read again because the size may differ from the one the request was checked against when it
  // was recorded.
  uint64_t efb = vi::configured_fb_size();
  uint32_t ew = uint32_t(efb), eh = uint32_t(efb >> 32);
  if (!c.width || !c.height || !ew || !eh) return fail("EFB size is unknown");
  if (mode == GX_READ_NONE && anyColour && s.pixelFmt != 1)
    return fail("GX_READ_NONE alpha requires an EFB format with alpha");
  GatherParams p{h.count, h.count, 0, 0, c.width, ew, c.height, eh, c.width, c.height, 0, 0};
  if (s.viewportPolicy == 2) p.scaleNumX = p.scaleDenX = p.scaleNumY = p.scaleDenY = 1;
  for (const GatherJob& j : jobs) {
    // Maps the pixel's centre, not its corner. With a 1280 wide target and a 640 wide EFB, x = 10
    // gives 21 * 1280 / 1280 = 21. With the scale set to 1 it gives 21 / 2 = 10. A single point
    // outside the target fails the whole capture.
    uint64_t mx = (uint64_t(2 * j.x + 1) * p.scaleNumX) / (2ull * p.scaleDenX);
    uint64_t my = (uint64_t(2 * j.y + 1) * p.scaleNumY) / (2ull * p.scaleDenY);
    if (j.x >= ew || j.y >= eh || mx >= c.width || my >= c.height) {
      Log.warn("capture failed: EFB point ({}, {}) is outside the render target", j.x, j.y);
      return;
    }
  }
  // Failures up to here have no job to mark and are just logged. From here on a failure goes
  // through fail_job.
  auto job = rb::create_job(h.stream, h.sequence, rb::JobKind::EfbGather, std::move(outputs), 4 * h.count);
  job->gatherEntries = gfx::push_storage(jobs.data(), uint32_t(jobs.size() * sizeof(GatherJob)));
  job->gatherParams = gfx::push_uniform(&p, sizeof p);
  job->totalWords = h.count;
  if (!gfx::push_readback_op(job, true)) rb::fail_job(*job, "could not record the EFB capture");
}

void handle_capture_copies(ByteReader& r) {
  Header h = read_header(r, 16, 0);
  struct Item {
    uint64_t key, dest;
  };
  // All items are read first, for the same reason as with the peeks: the early returns below must
  // not leave the reader inside the command.
  std::vector<Item> items(h.count);
  for (Item& it : items) {
    it.key = r.read<uint64_t>();
    it.dest = r.read<uint64_t>();
  }
  const GXState& s = g_gxState;
  std::vector<rb::Output> outputs;
  std::vector<std::pair<CopyPackParams, gfx::TextureRef>> copies;
  uint64_t offset = 0;
  for (const Item& it : items) {
    auto e = s.copyTextures.find(it.dest);
    if (e == s.copyTextures.end() || !e->second.texture) {
      Log.warn("capture failed: {:#x} is not a texture copy destination", it.dest);
      return;
    }
    const GXState::CopyTextureRef& ref = e->second;
    FormatInfo f = format_info(ref.key.format);
    if (!f.supported || ref.copyWidth == 0 || ref.copyHeight == 0) {
      Log.warn("capture failed: native readback of copy format {:#x} is unsupported", ref.key.format);
      return;
    }
    // Partial tiles count as whole ones. A 100x50 copy with 8x4 tiles has 13 by 13 tiles, which at
    // 32 bytes make 5408 bytes or 1352 words; the next copy then starts at word 1352.
    uint32_t tilesX = (ref.copyWidth + f.tileWidth - 1) / f.tileWidth;
    uint64_t size = uint64_t(tilesX) * ((ref.copyHeight + f.tileHeight - 1) / f.tileHeight) * f.tileBytes;
    // The limit also keeps the offset and size within the 32-bit fields they are cast to below.
    if (offset + size > kPayloadLimit) return fail("capture payload limit reached");
    CopyPackParams p{f.family, f.encoding, f.tileWidth, f.tileHeight, f.tileBytes, tilesX, ref.copyWidth,
                     ref.copyHeight, ref.texture->width, ref.texture->height, uint32_t(size / 4), uint32_t(offset / 4),
                     f.quantize && ref.copyPixelFormat == 1, 0, 0, 0};
    outputs.push_back({it.key, uint32_t(offset), uint32_t(size)});
    copies.emplace_back(p, ref.texture);
    offset += size;
  }
  auto job = rb::create_job(h.stream, h.sequence, rb::JobKind::CopyReadback, std::move(outputs), uint32_t(offset));
  // Uniforms are pushed after every item has passed, so a capture that fails on a later item has
  // pushed nothing.
  for (auto& [p, texture] : copies) job->copies.push_back({texture, gfx::push_uniform(&p, sizeof p), p.wordCount});
  if (!gfx::push_readback_op(job, false)) rb::fail_job(*job, "could not record the copy readback");
}

}  // namespace zezedo::gx::readback
