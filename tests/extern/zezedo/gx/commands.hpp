/*
 * Turns plain arguments into command bytes appended to the FIFO, fields in the order the decoder
 * reads them. Extension commands begin with ext and share ptr, rect and text for their common
 * fields. Decoding is left to the caller, so several commands can be queued and run as one stream.
 * Nothing checks ranges or compares a count with the data behind it, which lets tests build
 * malformed commands on purpose.
 */
#pragma once
// Writers of whole commands in the stream's byte layout, through the FIFO's
// own writers, for the tests and the benchmark. They stand where the
// extension setters and the console's GX calls will write.

#include <cstdint>
#include <string>
#include <vector>

#include "zezedo/fifo.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/gx/stream/command_processor.hpp"

namespace gxcmd {

namespace f = zezedo::gx::fifo;
using namespace zezedo::gx;

inline void nop() { f::write_u8(GX_NOP); }
inline void cp(uint8_t reg, uint32_t value) {
  f::write_u8(GX_LOAD_CP_REG);
  f::write_u8(reg);
  f::write_u32(value);
}
// The register goes in the top byte and the value in the low 24 bits. The mask keeps a large value
// from spilling into the register: 0x41 and 0x18 give 0x41000018.
inline void bp(uint8_t reg, uint32_t value) {
  f::write_u8(GX_LOAD_BP_REG);
  f::write_u32((uint32_t(reg) << 24) | (value & 0xFFFFFF));
}
// process stops right after this command, so whatever is queued behind it waits for the next call.
inline void draw_done() { bp(kBpDrawDone, 0); }
// The header holds the word count less one above the address: 16 words at 0x0600 give 0x000F0600.
// The list must not be empty, since a count of 0 cannot be expressed.
inline void xf(uint16_t address, const std::vector<uint32_t>& words) {
  f::write_u8(GX_LOAD_XF_REG);
  f::write_u32((uint32_t(words.size() - 1) << 16) | address);
  for (uint32_t w : words) f::write_u32(w);
}
inline void xf_floats(uint16_t address, const std::vector<float>& values) {
  std::vector<uint32_t> words;
  // Sends the float's bits unchanged rather than converting its value to an integer.
  for (float v : values) words.push_back(std::bit_cast<uint32_t>(v));
  xf(address, words);
}
// op: GX_LOAD_INDX_A … D.
inline void indexed(uint8_t op, uint16_t index, uint16_t address, uint32_t words) {
  f::write_u8(op);
  f::write_u16(index);
  // Four bits hold the word count less one, so 1 to 16 words fit, and 12 bits hold the address.
  // Twelve words at 0x00C give 0xB00C.
  f::write_u16(uint16_t(((words - 1) << 12) | (address & 0xFFF)));
}
inline void call_dl(uint32_t address, uint32_t size) {
  f::write_u8(GX_CMD_CALL_DL);
  f::write_u32(address);
  f::write_u32(size);
}
inline void invalidate_vtx_cache() { f::write_u8(GX_CMD_INVL_VC); }
// The count is written as given and not derived from the vertices, so a test can announce more
// data than it sends.
inline void draw(uint8_t prim, uint8_t fmt, uint16_t count, const std::vector<uint8_t>& vertices) {
  // The format sits in the low three bits of the opcode, so fmt must be 0 to 7 and prim must leave
  // those bits clear.
  f::write_u8(uint8_t(prim | fmt));
  f::write_u16(count);
  f::write_data(vertices.data(), uint32_t(vertices.size()));
}

// Three bytes that begin an extension command; the caller must write the matching payload straight
// after them.
inline void ext(uint16_t sub) {
  f::write_u8(GX_CMD_ZEZEDO);
  f::write_u16(sub);
}
// Writes the host address itself in 64 bits. What it points to is not copied into the stream, so
// it must still exist when the decoder or a later draw reads it.
inline void ptr(const void* p) { f::write_u64(uint64_t(uintptr_t(p))); }
inline void rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  f::write_u32(x);
  f::write_u32(y);
  f::write_u32(w);
  f::write_u32(h);
}
// A 16-bit length and then the characters without a terminator. Text must stay within 65535 bytes,
// or the length no longer matches what follows.
inline void text(const std::string& s) {
  f::write_u16(uint16_t(s.size()));
  f::write_data(s.data(), uint32_t(s.size()));
}

inline void viewport_render(float x, float y, float w, float h, float n, float fr) {
  ext(GX_ZEZEDO_VIEWPORT_RENDER);
  for (float v : {x, y, w, h, n, fr}) f::write_f32(v);
}
inline void scissor_render(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  ext(GX_ZEZEDO_SCISSOR_RENDER);
  rect(x, y, w, h);
}
inline void projection_full(const float (&m)[16]) {
  ext(GX_ZEZEDO_PROJECTION_FULL);
  for (float v : m) f::write_f32(v);
}
// attr: GX_VA_POS … GX_LIGHT_ARRAY.
inline void array_base(uint32_t attr, const void* data, uint32_t size, bool little) {
  // Each array has its own subcommand, counted up from that of GX_VA_POS, so the attribute takes
  // no byte in the payload. An attr below GX_VA_POS would select an unrelated subcommand.
  ext(uint16_t(GX_ZEZEDO_LOAD_ARRAYBASE + attr - GX_VA_POS));
  ptr(data);
  f::write_u32(size);
  f::write_u8(little ? 1 : 0);
}
inline void push_debug_group(const std::string& s) {
  ext(GX_ZEZEDO_PUSH_DEBUG_GROUP);
  text(s);
}
inline void pop_debug_group() { ext(GX_ZEZEDO_POP_DEBUG_GROUP); }
inline void debug_marker(const std::string& s) {
  ext(GX_ZEZEDO_DEBUG_MARKER);
  text(s);
}
// Tests fill this by position, so changing the order of the fields changes what their braces mean.
struct TexObj {
  uint8_t map = 0;
  const void* data = nullptr;
  uint32_t width = 0, height = 0, fmt = 0, tlut = 0;
  bool mipmap = false;
  uint32_t id = 0, version = 0;
};
// Fields are written singly because the struct's padding must not reach the stream; the command
// takes 37 bytes.
inline void load_texobj(const TexObj& t) {
  ext(GX_ZEZEDO_LOAD_TEXOBJ);
  f::write_u8(t.map);
  ptr(t.data);
  f::write_u32(t.width);
  f::write_u32(t.height);
  f::write_u32(t.fmt);
  f::write_u32(t.tlut);
  f::write_u8(t.mipmap ? 1 : 0);
  f::write_u32(t.id);
  f::write_u32(t.version);
}
struct Tlut {
  uint8_t slot = 0;
  const void* data = nullptr;
  uint32_t fmt = 0;
  uint16_t count = 0;
  uint32_t id = 0, version = 0;
};
// Only the palette's address and entry count are sent. A changed palette at the same address is
// told apart by its version.
inline void load_tlut(const Tlut& t) {
  ext(GX_ZEZEDO_LOAD_TLUT);
  f::write_u8(t.slot);
  ptr(t.data);
  f::write_u32(t.fmt);
  f::write_u16(t.count);
  f::write_u32(t.id);
  f::write_u32(t.version);
}
inline void evict_texobj(uint32_t id) {
  ext(GX_ZEZEDO_EVICT_TEXOBJ);
  f::write_u32(id);
}
inline void evict_tlut(uint32_t id) {
  ext(GX_ZEZEDO_EVICT_TLUT);
  f::write_u32(id);
}
inline void evict_copy(const void* p) {
  ext(GX_ZEZEDO_EVICT_COPY_TEXTURE);
  ptr(p);
}
inline void tex_copy_src(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  ext(GX_ZEZEDO_TEX_COPY_SRC);
  rect(x, y, w, h);
}
inline void tex_copy_dst(uint32_t w, uint32_t h, uint32_t fmt, bool mipmap) {
  ext(GX_ZEZEDO_TEX_COPY_DST);
  f::write_u32(w);
  f::write_u32(h);
  f::write_u32(fmt);
  f::write_u8(mipmap ? 1 : 0);
}
inline void tex_copy_target(const void* p) {
  ext(GX_ZEZEDO_TEX_COPY_TARGET);
  ptr(p);
}
inline void texmap_data(uint8_t map, const void* p) {
  ext(GX_ZEZEDO_TEXMAP_DATA);
  f::write_u8(map);
  ptr(p);
}
inline void begin_offscreen(uint32_t w, uint32_t h) {
  ext(GX_ZEZEDO_BEGIN_OFFSCREEN);
  f::write_u32(w);
  f::write_u32(h);
}
inline void end_offscreen() { ext(GX_ZEZEDO_END_OFFSCREEN); }
inline void disp_copy_src(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  ext(GX_ZEZEDO_DISP_COPY_SRC);
  rect(x, y, w, h);
}
inline void disp_copy_lines(int32_t first, int32_t lines) {
  ext(GX_ZEZEDO_DISP_COPY_LINES);
  // The cast keeps the bits, so a negative line number survives the unsigned writer.
  f::write_u32(uint32_t(first));
  f::write_u32(uint32_t(lines));
}
inline void screen_space_2d(uint8_t mode) {
  ext(GX_ZEZEDO_SCREEN_SPACE_2D);
  f::write_u8(mode);
}
inline void fill_window(bool enable, float a, float b) {
  ext(GX_ZEZEDO_FILL_WINDOW);
  f::write_u8(enable ? 1 : 0);
  f::write_f32(a);
  f::write_f32(b);
}
// Gives the size in bytes instead of a vertex count. The decoder divides by the vertex size, 36 /
// 12 = 3, so the size must be a whole multiple of it.
inline void draw_sized(uint8_t prim, uint8_t fmt, const std::vector<uint8_t>& vertices) {
  ext(GX_ZEZEDO_DRAW_SIZED);
  f::write_u8(uint8_t(prim | fmt));
  f::write_u32(uint32_t(vertices.size()));
  f::write_data(vertices.data(), uint32_t(vertices.size()));
}
// Indices in the host's byte order.
inline void draw_indexed(uint8_t prim, uint8_t fmt, uint16_t vertexCount, const std::vector<uint16_t>& indices,
                         const std::vector<uint8_t>& vertices) {
  ext(GX_ZEZEDO_DRAW_INDEXED);
  f::write_u8(uint8_t(prim | fmt));
  // Vertex and index counts are sent separately, because the indices may use a vertex more than
  // once or not at all.
  f::write_u16(vertexCount);
  f::write_u32(uint32_t(indices.size()));
  // The length is in bytes, two for each 16-bit index.
  f::write_data(indices.data(), uint32_t(indices.size() * 2));
  f::write_data(vertices.data(), uint32_t(vertices.size()));
}
inline void draws_blocking(bool on) {
  ext(GX_ZEZEDO_DRAWS_BLOCKING);
  f::write_u8(on ? 1 : 0);
}
inline void disp_copy_info(uint32_t picture, bool shown) {
  ext(GX_ZEZEDO_DISP_COPY_INFO);
  f::write_u32(picture);
  f::write_u8(shown ? 1 : 0);
}
// Takes 13 bytes in the stream but usually more in memory because of padding, which is why the
// fields are written one at a time.
struct Peek {
  uint64_t key;
  uint8_t kind;
  uint16_t x, y;
};
inline void capture_peeks(uint64_t stream, uint64_t sequence, uint8_t alphaMode, const std::vector<Peek>& items) {
  ext(GX_ZEZEDO_CAPTURE_PEEKS);
  f::write_u64(stream);
  f::write_u64(sequence);
  f::write_u32(uint32_t(items.size()));
  // One alpha mode serves the whole request, so it stands in the header after the count and not in
  // the entries.
  f::write_u8(alphaMode);
  for (const Peek& p : items) {
    f::write_u64(p.key);
    f::write_u8(p.kind);
    f::write_u16(p.x);
    f::write_u16(p.y);
  }
}
inline void capture_copies(uint64_t stream, uint64_t sequence,
                           const std::vector<std::pair<uint64_t, const void*>>& items) {
  ext(GX_ZEZEDO_CAPTURE_COPIES);
  f::write_u64(stream);
  f::write_u64(sequence);
  f::write_u32(uint32_t(items.size()));
  for (const auto& [key, dst] : items) {
    f::write_u64(key);
    ptr(dst);
  }
}
inline void clear_efb_cmd(uint8_t flags, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t r, uint8_t g,
                          uint8_t b, uint8_t a, uint32_t depth) {
  ext(GX_ZEZEDO_CLEAR_EFB);
  f::write_u8(flags);
  rect(x, y, w, h);
  for (uint8_t c : {r, g, b, a}) f::write_u8(c);
  f::write_u32(depth);
}
// Taking the array by reference fixes its length at five when compiling, so the payload cannot
// come out short.
inline void polygon_offset(const float (&v)[5]) {
  ext(GX_ZEZEDO_POLYGON_OFFSET);
  for (float x : v) f::write_f32(x);
}

// Vertex format 0 with positions only, three f32 each (12 bytes a vertex).
inline void position_only_format(uint8_t fmt = 0) {
  cp(0x50, 1u << 9);  // GX_VA_POS direct
  // Zero switches off the texture coordinates, leaving the position as the only attribute.
  cp(0x60, 0);
  // Registers 0x70 to 0x77 belong to formats 0 to 7. The value is 9: bit 0 selects three
  // components, and the 4 above it selects f32.
  cp(uint8_t(0x70 + fmt), 1 | (4 << 1));  // xyz, f32
}

}  // namespace gxcmd
