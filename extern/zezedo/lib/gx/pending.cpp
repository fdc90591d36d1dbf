#include "gx/pending.hpp"

#include <algorithm>
#include <atomic>

#include "gx/command_processor.hpp"
#include "log_limit.hpp"
#include "logging.hpp"

namespace zezedo::gx {

PendingCalls g_pending{};

namespace {

constexpr Module Log{"zezedo::gx::fifo"};
constexpr Module GxLog{"zezedo::gx"};

// A piece that is not here yet: one line about it for the whole run.
struct Missing {
  const Module& log;
  const char* what;
  RepeatLimit said{1};
  void note() {
    if (said.allow()) log.warn("{}", what);
  }
};

Missing sViewport{Log, "viewport and scissor are taken 1:1 onto the render target (no EFB scaling yet)"};
Missing sCopies{GxLog, "EFB copies are not recorded yet"};
Missing sClear{GxLog, "EFB clears are not recorded yet"};
Missing sTextures{GxLog, "texture caches are not built yet: evictions only mark the objects"};
Missing sReadback{GxLog, "readback requests are read past, nothing is captured yet"};
Missing sDraws{Log, "draws are not decoded yet: their vertex bytes are read past"};
Missing sFrame{GxLog, "no frame is recorded yet: vertex, index and pass commands are dropped"};

uint8_t comp_type_size(uint32_t attr, uint32_t type) {
  if (attr <= GX_VA_TEX7MTXIDX) return 1;
  if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) {
    static constexpr uint8_t kColor[] = {2, 3, 4, 2, 3, 4};
    if (type < 6) return kColor[type];
  } else {
    static constexpr uint8_t kPlain[] = {1, 1, 2, 2, 4};
    if (type < 5) return kPlain[type];
  }
  Log.fatal("comp_type_size: Unsupported component type {}", type);
}

uint8_t comp_cnt_count(uint32_t attr, uint32_t cnt) {
  if (attr <= GX_VA_TEX7MTXIDX) return 1;
  if (attr == GX_VA_POS && cnt <= 1) return cnt == 0 ? 2 : 3;
  if (attr == GX_VA_NRM && cnt <= 2) return cnt == 0 ? 3 : 9;
  if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) return 1;
  if (attr >= GX_VA_TEX0 && attr <= GX_VA_TEX7 && cnt <= 1) return cnt == 0 ? 1 : 2;
  Log.fatal("comp_cnt_count: Unsupported attr/cnt {} {}", attr, cnt);
}

}  // namespace

// The mapping onto the render target comes with the frame-buffer size; until
// then logical and render coordinates are the same.
void set_logical_viewport(const webgpu::Viewport& v) {
  sViewport.note();
  auto& s = g_gxState;
  const auto& o = s.logicalViewport;
  if (v.left != o.left || v.width != o.width || v.height != o.height || v.znear != o.znear || v.zfar != o.zfar)
    s.dirty |= DirtyUniforms;
  s.logicalViewport = v;
  set_render_viewport(v);
}

void set_render_viewport(const webgpu::Viewport& v) {
  auto& s = g_gxState;
  const auto& o = s.renderViewport;
  if (v.left != o.left || v.width != o.width || v.height != o.height) s.dirty |= DirtyUniforms;
  s.renderViewport = v;
}

void set_logical_scissor(const gfx::ClipRect& r) {
  sViewport.note();
  auto& s = g_gxState;
  s.logicalScissor = r;
  s.scissorChanged = true;
  s.scissorOverridden = false;
  s.renderScissor = r;
}

void set_render_scissor(const gfx::ClipRect& r) { g_gxState.renderScissor = r; }

void copy_tex(void*, bool) {
  sCopies.note();
  ++g_pending.texCopies;
}

void copy_disp(bool) {
  sCopies.note();
  ++g_pending.dispCopies;
}

void clear_efb(const gfx::ClipRect&, bool, bool, bool, bool, GXColor, uint32_t) {
  sClear.note();
  ++g_pending.clears;
}

// Only the evicted marks, which make the next load of the object count as
// a change; the caches themselves are not here yet.
void evict_texture_object(uint32_t id) {
  sTextures.note();
  ++g_pending.evictions;
  for (auto& t : g_gxState.textures)
    if (id != 0 && t.id == id) t.flags |= 0x80;
}

void evict_tlut_object(uint32_t id) {
  sTextures.note();
  ++g_pending.evictions;
  for (auto& t : g_gxState.tluts)
    if (id != 0 && t.id == id) t.flags |= 0x80;
}

void evict_copy_texture(const void*) {
  sTextures.note();
  ++g_pending.evictions;
}

namespace texture {
// Texture-pack streaming and the priority floor ask from other threads.
void invalidate_bindings() { std::atomic_ref<uint64_t>(g_pending.invalidations).fetch_add(1); }
}  // namespace texture

namespace readback {

namespace {
// Stream handle, sequence number, item count.
uint32_t read_header(ByteReader& reader) {
  reader.read<uint64_t>();
  reader.read<uint64_t>();
  return reader.read<uint32_t>();
}
}  // namespace

void handle_capture_peeks(ByteReader& reader) {
  uint32_t count = read_header(reader);
  reader.read<uint8_t>();
  reader.skip(uint64_t(count) * 13);
  sReadback.note();
  ++g_pending.captures;
}

void handle_capture_copies(ByteReader& reader) {
  uint32_t count = read_header(reader);
  reader.skip(uint64_t(count) * 16);
  sReadback.note();
  ++g_pending.captures;
}

}  // namespace readback

namespace fifo {

uint32_t calc_vtx_size(uint32_t fmt) {
  auto& s = g_gxState;
  uint32_t size = 0;
  for (uint32_t attr = GX_VA_PNMTXIDX; attr <= GX_VA_TEX7; ++attr) {
    const VtxAttrFmt& f = s.vtxFmts[fmt & 7][attr];
    bool nbt3 = attr == GX_VA_NRM && f.cnt == GX_NRM_NBT3;
    switch (s.vtxDesc[attr]) {
      case 1:
        size += comp_cnt_count(attr, f.cnt) * comp_type_size(attr, f.type);
        break;
      case 2:
        size += nbt3 ? 3 : 1;
        break;
      case 3:
        size += nbt3 ? 6 : 2;
        break;
      default:
        break;
    }
  }
  s.vtxSizeCacheFmt = fmt;
  s.vtxSizeCacheSize = uint16_t(size);
  return size;
}

void handle_draw_overrun(uint64_t bytes, const ByteReader& reader) {
  // The opcode sits 3 bytes before the vertex data (count in between).
  uint64_t op = reader.pos >= 3 ? reader.pos - 3 : 0;
  uint64_t from = op >= 16 ? op - 16 : 0;
  uint64_t to = std::min(reader.pos + 29, reader.size);
  Log.error("  hex dump around draw cmd (pos {}-{}):{}", from, to - 1, hex_dump(reader.data, from, to, op));
  Log.fatal("draw vertex data overrun: need {} bytes at pos {}, have {}", bytes, reader.pos, reader.remaining());
}

void draw_prim(uint32_t, uint32_t fmt, uint16_t count, ByteReader& reader) {
  uint64_t bytes = uint64_t(count) * vertex_size(fmt);
  if (bytes > reader.remaining()) handle_draw_overrun(bytes, reader);
  reader.skip(bytes);
  sDraws.note();
  ++g_pending.draws;
  g_pending.drawVertices += count;
  g_pending.drawBytes += bytes;
}

void push_gx_draw(uint32_t, uint32_t, uint16_t, uint32_t) {
  sDraws.note();
  ++g_pending.indexedDraws;
}

void clear_draw_cache() {}

}  // namespace fifo
}  // namespace zezedo::gx

namespace zezedo::gfx {

using gx::g_pending;

void push_verts(const uint8_t*, uint64_t size, uint32_t) {
  gx::sFrame.note();
  g_pending.vertexBytes += size;
}
void push_indices(const uint8_t*, uint64_t size, uint32_t) {
  gx::sFrame.note();
  g_pending.indexBytes += size;
}
void begin_offscreen(uint32_t, uint32_t) {
  gx::sFrame.note();
  ++g_pending.offscreenBegins;
}
void end_offscreen() {
  gx::sFrame.note();
  ++g_pending.offscreenEnds;
}
void push_debug_group(const std::string& label) {
  gx::sFrame.note();
  ++g_pending.debugGroups;
  g_pending.lastDebugText = label;
}
void pop_debug_group() {
  gx::sFrame.note();
  ++g_pending.debugGroups;
}
void insert_debug_marker(const std::string& label) {
  gx::sFrame.note();
  ++g_pending.debugGroups;
  g_pending.lastDebugText = label;
}

}  // namespace zezedo::gfx
