/*
 * Decodes a span of the graphics command stream and applies it to the state record. process reads
 * one opcode at a time and hands register writes to the CP, XF and BP handlers, draws to the draw
 * code and GX_CMD_ZEZEDO to the extension decoder. Handlers share one ByteReader, and each must
 * consume exactly its command's operands, because the next opcode is read wherever the reader
 * stops. State changes set dirty bits, which tell later draws what to rebuild. Damage that makes a
 * command's meaning or length uncertain is fatal or ends the span, while a bad slot number only
 * drops that command.
 */
#include "zezedo/lib/gx/stream/command_processor.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gfx/sink/frame_sink.hpp"
#include "zezedo/lib/gx/draw/copies.hpp"
#include "zezedo/lib/gx/draw/draw.hpp"
#include "zezedo/lib/gx/state/byte_reader.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/gx/state/pending.hpp"
#include "zezedo/lib/gx/state/viewport.hpp"
#include "zezedo/lib/gx/stream/readback.hpp"
#include "zezedo/lib/gx/stream/regs.hpp"
#include "zezedo/lib/gx/texture/texture_cache.hpp"

namespace zezedo::gx {

namespace {

constexpr Module Log{"zezedo::gx::fifo"};

GXState& S() { return g_gxState; }

// Floats compare by value, so a NaN always counts as a change.
template <typename T>
bool assign(T& slot, const T& v) {
  // Reports whether the slot changed, so callers can set a dirty bit only when needed.
  if (slot == v) return false;
  slot = v;
  return true;
}

webgpu::Viewport read_viewport(ByteReader& r) {
  // Each field is read in its own statement because the reads must happen in stream order.
  webgpu::Viewport v;
  v.left = r.read<float>();
  v.top = r.read<float>();
  v.width = r.read<float>();
  v.height = r.read<float>();
  v.znear = r.read<float>();
  v.zfar = r.read<float>();
  return v;
}

gfx::ClipRect read_rect(ByteReader& r) {
  gfx::ClipRect c;
  // Read as unsigned and converted, so negative coordinates survive: 0xFFFFFFFF becomes -1.
  c.x = int32_t(r.read<uint32_t>());
  c.y = int32_t(r.read<uint32_t>());
  c.width = int32_t(r.read<uint32_t>());
  c.height = int32_t(r.read<uint32_t>());
  return c;
}

// The stream carries pointers as 64-bit host addresses, whatever the host's pointer size.
const void* read_pointer(ByteReader& r) { return reinterpret_cast<const void*>(uintptr_t(r.read<uint64_t>())); }

void load_array_base(uint16_t sub, ByteReader& r) {
  // The sixteen subcommands cover slots 9 to 24, GX_VA_POS to GX_LIGHT_ARRAY. Subcommand offset
  // 12, for example, gives 12 + 9 = 21, GX_POS_MTX_ARRAY.
  ArrayState& a = S().arrays[sub - GX_ZEZEDO_LOAD_ARRAYBASE + GX_VA_POS];
  const void* data = read_pointer(r);
  uint32_t size = r.read<uint32_t>();
  bool little = r.read<uint8_t>() == 1;
  // An identical reload keeps `uploaded` and sets no dirty bit. The operands have all been read by
  // now, so returning leaves the reader at the next command.
  if (a.data == data && a.size == size && a.littleEndian == little) return;
  if (a.littleEndian != little) S().dirty |= DirtyPipeline;
  a.data = data;
  a.size = size;
  a.littleEndian = little;
  a.uploaded = 0;
  S().dirty |= DirtyArrays;
}

void load_texobj(ByteReader& r) {
  uint8_t map = r.read<uint8_t>();
  const void* data = read_pointer(r);
  uint32_t width = r.read<uint32_t>(), height = r.read<uint32_t>(), fmt = r.read<uint32_t>();
  uint32_t tlut = r.read<uint32_t>();
  bool mip = r.read<uint8_t>() != 0;
  uint32_t id = r.read<uint32_t>(), version = r.read<uint32_t>();
  // Checked only after all operands are read; returning earlier would leave the rest to be decoded
  // as opcodes.
  if (map > 7) {
    Log.error("GX_ZEZEDO_LOAD_TEXOBJ: texture map {} is outside 0-7; ignored", map);
    return;
  }
  GXTexObj_& t = S().textures[map];
  // Keeps bits 1-6, takes bit 0 from the command and drops the evicted bit. Old flags 0x83 without
  // mipmaps become 0x02, so reloading an evicted texture counts as a change even if all else is
  // equal.
  uint8_t flags = uint8_t((t.flags & 0x7E) | (mip ? 1 : 0));
  bool changed = false;
  // The |= form runs every assignment; with || the first change would skip the remaining fields.
  changed |= assign(t.data, data);
  changed |= assign(t.width, width);
  changed |= assign(t.height, height);
  changed |= assign(t.fmt, fmt);
  changed |= assign(t.tlut, tlut);
  changed |= assign(t.id, id);
  changed |= assign(t.version, version);
  changed |= assign(t.flags, flags);
  if (changed) S().dirty |= DirtyTextures;
}

void load_tlut(ByteReader& r) {
  uint8_t slot = r.read<uint8_t>();
  const void* data = read_pointer(r);
  uint32_t fmt = r.read<uint32_t>();
  uint16_t count = r.read<uint16_t>();
  uint32_t id = r.read<uint32_t>(), version = r.read<uint32_t>();
  if (slot > 19) {
    Log.error("GX_ZEZEDO_LOAD_TLUT: TLUT slot {} is outside 0-19; ignored", slot);
    return;
  }
  GXTlutObj_& t = S().tluts[slot];
  // An evicted slot is never treated as unchanged, so loading the same palette again brings it
  // back.
  if (t.data == data && t.fmt == fmt && t.count == count && t.id == id && t.version == version && !(t.flags & 0x80))
    return;
  // A new identity drops the existing texture bindings. The test must come before the assignments
  // below, which overwrite the old id and version.
  if (t.id != id || t.version != version) texture::invalidate_bindings();
  t.data = data;
  t.fmt = fmt;
  t.count = count;
  t.id = id;
  t.version = version;
  t.flags &= 0x7F;
  S().dirty |= DirtyTextures;
}

void texmap_data(ByteReader& r) {
  uint8_t map = r.read<uint8_t>();
  const void* data = read_pointer(r);
  if (map > 7) {
    Log.error("GX_ZEZEDO_TEXMAP_DATA: texture map {} is outside 0-7; ignored", map);
    return;
  }
  GXTexObj_& t = S().textures[map];
  if (t.data == data) return;
  t.data = data;
  // The old id and version described the old data, so they are cleared. Size, format and palette
  // stay as loaded.
  t.id = 0;
  t.version = 0;
  S().dirty |= DirtyTextures;
}

// A draw that gives its length in bytes instead of vertices. At 24 bytes a vertex, 72 bytes make 3
// vertices.
void draw_sized(ByteReader& r) {
  uint8_t pf = r.read<uint8_t>();
  uint32_t bytes = r.read<uint32_t>();
  if (bytes == 0) return;
  uint32_t fmt = pf & 7, size = fifo::vertex_size(fmt);
  // Testing for zero first also keeps the remainder from dividing by zero, which happens when the
  // format yields an empty vertex.
  if (size == 0 || bytes % size != 0)
    Log.fatal("GX_ZEZEDO_DRAW_SIZED: {} bytes is not a whole number of size-{} vertices", bytes, size);
  uint32_t vertices = bytes / size;
  // draw_prim takes a 16-bit count, and 65536 would be cut to 0.
  if (vertices >= 65536) Log.fatal("GX_ZEZEDO_DRAW_SIZED: too many vertices ({})", vertices);
  if ((pf & 0xF8) < GX_DRAW_QUADS || (pf & 0xF8) > GX_DRAW_POINTS) {
    Log.error("GX_ZEZEDO_DRAW_SIZED: 0x{:02X} is no primitive; {} bytes skipped", pf & 0xF8, bytes);
    // The length is known even though the primitive is not, so the payload can be skipped and
    // decoding goes on after it.
    r.skip(bytes);
    return;
  }
  fifo::draw_prim(pf & 0xF8, fmt, uint16_t(vertices), r);
}

void draw_indexed(ByteReader& r) {
  uint8_t pf = r.read<uint8_t>();
  uint16_t vertices = r.read<uint16_t>();
  uint32_t n = r.read<uint32_t>();
  if ((pf & 0xF8) != GX_DRAW_TRIANGLES)
    Log.fatal("GX_ZEZEDO_DRAW_INDEXED: primitive must be GX_TRIANGLES, got {}", pf & 0xF8);
  // The indices come first, two bytes each, then the vertices. Both blocks are taken before any
  // check that can drop the draw, so a dropped draw still leaves the reader at the next command.
  const uint8_t* indices = r.take(uint64_t(n) * 2);
  uint32_t fmt = pf & 7;
  uint64_t vbytes = uint64_t(vertices) * fifo::vertex_size(fmt);
  const uint8_t* verts = r.take(vbytes);
  // Indices arrive in the host's byte order; one past the vertices would
  // read outside the draw's data on the GPU.
  for (uint32_t i = 0; i < n; ++i) {
    uint16_t index;
    // Copied out because the indices may start at an odd address in the stream.
    std::memcpy(&index, indices + 2 * i, 2);
    if (index >= vertices) {
      Log.error("GX_ZEZEDO_DRAW_INDEXED: index {} (number {}) is outside the draw's {} vertices; draw skipped", index,
                i, vertices);
      return;
    }
  }
  // Tested before anything is pushed, so a refused draw adds nothing to the index or vertex data.
  if (!fifo::arrays_in_bounds(fmt, verts, vertices)) return;
  gfx::Range ir = gfx::push_indices(indices, n * 2, 4);
  gfx::Range vr = gfx::push_verts(verts, uint32_t(vbytes), 4);
  if (n > 0) fifo::push_gx_draw(GX_DRAW_TRIANGLES, fmt, vertices, vr, ir, n);
}

void clear_efb_command(ByteReader& r) {
  uint8_t flags = r.read<uint8_t>();
  gfx::ClipRect rect = read_rect(r);
  GXColor c;
  c.r = r.read<uint8_t>();
  c.g = r.read<uint8_t>();
  c.b = r.read<uint8_t>();
  c.a = r.read<uint8_t>();
  uint32_t depth = r.read<uint32_t>();
  // Bit 3 is passed ahead of bits 0-2, so the argument order differs from the bit order.
  clear_efb(rect, flags & 8, flags & 1, flags & 2, flags & 4, c, depth);
}

// False when the subcommand is unknown: its length cannot be known, so the
// rest of the span cannot be trusted to start on a command.
bool extension(ByteReader& r) {
  uint16_t sub = r.read<uint16_t>();
  auto& s = S();
  // Array loads take a run of sixteen numbers and are picked out by range before the switch.
  if (sub >= GX_ZEZEDO_LOAD_ARRAYBASE && sub < GX_ZEZEDO_LOAD_ARRAYBASE + 16) {
    load_array_base(sub, r);
    return true;
  }
  switch (sub) {
    case GX_ZEZEDO_VIEWPORT_RENDER:
      // These two commands give target pixels directly, and the logical rectangles keep their
      // values.
      set_render_viewport(read_viewport(r));
      break;
    case GX_ZEZEDO_SCISSOR_RENDER:
      set_render_scissor(read_rect(r));
      break;
    case GX_ZEZEDO_PROJECTION_FULL:
      for (float& m : s.proj) m = r.read<float>();
      // The next XF projection counts as a change even with equal words.
      for (unsigned k = 0x20; k <= 0x26; ++k) s.xfValid.reset(k);
      s.dirty |= DirtyUniforms;
      break;
    case GX_ZEZEDO_PUSH_DEBUG_GROUP:
      gfx::push_debug_group(r.read_string());
      break;
    case GX_ZEZEDO_POP_DEBUG_GROUP:
      gfx::pop_debug_group();
      break;
    case GX_ZEZEDO_DEBUG_MARKER:
      gfx::insert_debug_marker(r.read_string());
      break;
    case GX_ZEZEDO_LOAD_TEXOBJ:
      load_texobj(r);
      break;
    case GX_ZEZEDO_LOAD_TLUT:
      load_tlut(r);
      break;
    case GX_ZEZEDO_EVICT_TEXOBJ:
      evict_texture_object(r.read<uint32_t>());
      break;
    case GX_ZEZEDO_EVICT_TLUT:
      evict_tlut_object(r.read<uint32_t>());
      break;
    case GX_ZEZEDO_EVICT_COPY_TEXTURE:
      evict_copy_texture(read_pointer(r));
      break;
    case GX_ZEZEDO_TEX_COPY_SRC:
      s.texCopySrc = read_rect(r);
      break;
    case GX_ZEZEDO_TEX_COPY_DST:
      s.texCopyWidth = r.read<uint32_t>();
      s.texCopyHeight = r.read<uint32_t>();
      s.texCopyFmt = r.read<uint32_t>();
      // This byte is not used, but it belongs to the command and has to be consumed.
      r.read<uint8_t>();
      s.texCopyDstSet = true;
      break;
    case GX_ZEZEDO_TEX_COPY_TARGET:
      s.texCopyDst = const_cast<void*>(read_pointer(r));
      break;
    case GX_ZEZEDO_TEXMAP_DATA:
      texmap_data(r);
      break;
    case GX_ZEZEDO_BEGIN_OFFSCREEN: {
      // The width is read in its own statement because C++ leaves the order of argument evaluation
      // open, and two reads in one call could swap width and height.
      uint32_t w = r.read<uint32_t>();
      gfx::begin_offscreen(w, r.read<uint32_t>());
      break;
    }
    case GX_ZEZEDO_END_OFFSCREEN:
      gfx::end_offscreen();
      break;
    case GX_ZEZEDO_DISP_COPY_SRC:
      s.dispCopySrc = read_rect(r);
      break;
    case GX_ZEZEDO_DISP_COPY_LINES:
      s.dispCopyFirstLine = int32_t(r.read<uint32_t>());
      s.dispCopyLines = int32_t(r.read<uint32_t>());
      break;
    case GX_ZEZEDO_SCREEN_SPACE_2D: {
      uint8_t mode = r.read<uint8_t>();
      bool changed = assign(s.screenSpace2d, mode == 1);
      changed |= assign(s.screenSpace2dKept, mode == 2);
      if (changed) s.dirty |= DirtyUniforms;
      break;
    }
    case GX_ZEZEDO_FILL_WINDOW: {
      bool enable = r.read<uint8_t>() != 0;
      float a = r.read<float>(), b = r.read<float>();
      bool changed = assign(s.fillWindow, enable);
      changed |= assign(s.fillWindowValues[0], a);
      changed |= assign(s.fillWindowValues[1], b);
      if (changed) s.dirty |= DirtyUniforms;
      break;
    }
    case GX_ZEZEDO_DRAW_SIZED:
      draw_sized(r);
      break;
    case GX_ZEZEDO_DRAW_INDEXED:
      draw_indexed(r);
      break;
    case GX_ZEZEDO_DRAWS_BLOCKING:
      if (assign(s.drawsBlocking, r.read<uint8_t>() != 0)) s.dirty |= DirtyPipeline;
      break;
    case GX_ZEZEDO_DISP_COPY_INFO:
      s.dispCopyPicture = r.read<uint32_t>();
      s.dispCopyShown = r.read<uint8_t>() != 0;
      break;
    case GX_ZEZEDO_CAPTURE_PEEKS:
      readback::handle_capture_peeks(r);
      break;
    case GX_ZEZEDO_CAPTURE_COPIES:
      readback::handle_capture_copies(r);
      break;
    case GX_ZEZEDO_CLEAR_EFB:
      clear_efb_command(r);
      break;
    case GX_ZEZEDO_POLYGON_OFFSET: {
      bool changed = false;
      for (float& v : s.polygonOffset) changed |= assign(v, r.read<float>());
      if (changed) s.dirty |= DirtyPipeline;
      break;
    }
    default:
      // The position is that of the command itself: one opcode byte and two subcommand bytes have
      // been read.
      Log.error("Unknown Zezedo subcommand: {:04X} (at pos {}); the {} bytes after it are not decoded", sub, r.pos - 3,
                r.remaining());
      return false;
  }
  return true;
}

// Loads XF words from an array element. The descriptor holds the word count less one in its top
// four bits and the XF address in the low twelve. With descriptor 0xB000, index 3 and stride 48,
// it copies 12 words to address 0 from offset 144, so the array needs 192 readable bytes.
void indexed_xf_load(uint8_t op, ByteReader& r) {
  uint16_t index = r.read<uint16_t>();
  uint16_t desc = r.read<uint16_t>();
  // Opcodes for the four loads lie 8 apart, so the third gives 21 + 2 = 23, GX_TEX_MTX_ARRAY.
  uint32_t array = GX_POS_MTX_ARRAY + ((op & 0xF8) - GX_LOAD_INDX_A) / 8;
  uint32_t words = (desc >> 12) + 1;
  uint32_t address = desc & 0xFFF;
  const ArrayState& a = S().arrays[array];
  uint64_t offset = uint64_t(index) * a.stride, length = 4ull * words;
  if (!a.data) Log.fatal("indexed XF load from unmapped array {}", array);
  // Bounded by the array and by the guest memory its pointer lies in.
  uint64_t readable = array_readable_size(a);
  // The offset is tested first because the subtraction is unsigned and would wrap if the offset
  // lay past the end.
  if (offset > readable || readable - offset < length)
    Log.fatal("indexed XF load outside array {}: offset={}, size={}, array size={}", array, offset, length, readable);
  fifo::copy_xf_data(address, static_cast<const uint8_t*>(a.data) + offset, words,
                     a.littleEndian ? fifo::ByteOrder::Little : fifo::ByteOrder::Big);
}

[[noreturn]] void unknown_opcode(const uint8_t* data, uint64_t p, uint64_t size) {
  // Shows up to 16 bytes on either side of the opcode, cut at the ends of the span. For position 5
  // of 100 the dump covers 0 to 21.
  uint64_t from = p >= 16 ? p - 16 : 0, to = std::min(p + 17, size);
  Log.error("  hex dump (pos {}-{}):{}", from, to - 1, hex_dump(data, from, to, p));
  Log.fatal("command_processor: unknown opcode 0x{:02X} at pos {}", data[p], p);
}

}  // namespace

namespace fifo {

// Returns the position reached, with kDrawDoneFlag ORed in if a draw-done register write stopped
// it. The caller has to separate the two, and anything after that position is still undecoded.
uint64_t process(const uint8_t* data, uint32_t size) {
  ByteReader r{data, size, 0};
  while (r.pos < size) {
    uint64_t at = r.pos;
    uint8_t op = r.read<uint8_t>();
    // The low three bits are masked off because draw opcodes keep their vertex format there.
    switch (op & 0xF8) {
      case GX_NOP:
        break;
      case GX_LOAD_CP_REG: {
        uint8_t reg = r.read<uint8_t>();
        // The register number is read beforehand so that it is sure to come before the value.
        handle_cp(reg, r.read<uint32_t>());
        break;
      }
      case GX_LOAD_XF_REG: {
        uint32_t header = r.read<uint32_t>();
        // The high half of the header is the word count less one and the low half the address.
        // Header 0x00061020 means 7 words, 28 bytes, to address 0x1020.
        uint32_t words = (header >> 16) + 1;
        const uint8_t* payload = r.take(4ull * words);
        handle_xf(uint16_t(header), payload, 4 * words);
        break;
      }
      case GX_LOAD_INDX_A:
      case GX_LOAD_INDX_B:
      case GX_LOAD_INDX_C:
      case GX_LOAD_INDX_D:
        indexed_xf_load(op, r);
        break;
      case GX_CMD_CALL_DL:
        // The list is not entered; its two operand words are skipped so that decoding goes on
        // behind the call.
        r.skip(8);
        Log.warn("Ignoring nested GX_CMD_CALL_DL");
        break;
      case GX_CMD_INVL_VC:
        // Guest code may have rewritten array contents behind unchanged pointers, so every array
        // is treated as not uploaded.
        for (auto& a : S().arrays) a.uploaded = 0;
        S().dirty |= DirtyArrays;
        break;
      case GX_CMD_ZEZEDO:
        // Reports the whole span as consumed, which gives up the bytes after the unknown
        // subcommand.
        if (!extension(r)) return size;
        break;
      case GX_LOAD_BP_REG: {
        uint32_t word = r.read<uint32_t>();
        handle_bp(word);
        // The register write is handled first, then decoding stops right behind it, even with
        // bytes left in the span.
        if ((word >> 24) == kBpDrawDone) return r.pos | kDrawDoneFlag;
        break;
      }
      default:
        // Draw opcodes are 0x80-0xBF, as the host reader sizes them.
        if (op < 0x80 || op > 0xBF) unknown_opcode(data, at, size);
        {
          uint16_t count = r.read<uint16_t>();
          // For opcode 0x92 this passes primitive 0x90 and format 2. The vertices follow the count
          // in the stream, and draw_prim gets the reader to take them from there.
          draw_prim(op & 0xF8, op & 7, count, r);
        }
        break;
    }
  }
  return r.pos;
}

}  // namespace fifo
}  // namespace zezedo::gx
