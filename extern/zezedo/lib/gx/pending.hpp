#pragma once
// Calls from the stream into parts of the layer that are not here yet: draw
// decoding and submission, the viewport mapping, EFB copies and clears, the
// texture caches, readback and frame recording. Each stand-in does the least
// the stream needs (draws consume their exact bytes, viewports and scissors
// are stored 1:1) and says once what it leaves undone. `g_pending` counts the
// calls, so the stream's effects can be seen before those parts exist.

#include <cstdint>
#include <string>

#include "gx/byte_reader.hpp"
#include "gx/gx.hpp"
#include "gx/placement.hpp"

namespace zezedo::gx {

struct PendingCalls {
  uint64_t draws = 0;         // draw_prim calls
  uint64_t drawVertices = 0;  // vertices they consumed
  uint64_t drawBytes = 0;     // vertex bytes they consumed
  uint64_t indexedDraws = 0;  // push_gx_draw calls
  uint64_t indexBytes = 0;    // bytes handed to push_indices
  uint64_t vertexBytes = 0;   // bytes handed to push_verts
  uint64_t texCopies = 0;
  uint64_t dispCopies = 0;
  uint64_t clears = 0;
  uint64_t captures = 0;  // peek and copy readback requests
  uint64_t offscreenBegins = 0;
  uint64_t offscreenEnds = 0;
  uint64_t debugGroups = 0;    // pushes, pops and markers
  uint64_t invalidations = 0;  // texture::invalidate_bindings
  uint64_t evictions = 0;
  std::string lastDebugText;
  uint64_t droppedDraws = 0;  // left out by the 2-D placement
  // The render target as the frame pipeline would report it; until it lands
  // it is the logical frame, so nothing is widened unless a test says so.
  placement::Target target{.width = 640, .height = 480};
};
extern PendingCalls g_pending;

void set_logical_viewport(const webgpu::Viewport& v);
void set_render_viewport(const webgpu::Viewport& v);
void set_logical_scissor(const gfx::ClipRect& r);
void set_render_scissor(const gfx::ClipRect& r);

void copy_tex(void* dst, bool clear);
void copy_disp(bool clear);
struct GXColor {
  uint8_t r, g, b, a;
};
void clear_efb(const gfx::ClipRect& rect, bool whole, bool color, bool alpha, bool depth, GXColor colour,
               uint32_t depthValue);

void evict_texture_object(uint32_t id);
void evict_tlut_object(uint32_t id);
void evict_copy_texture(const void* dst);

namespace texture {
void invalidate_bindings();
}

namespace readback {
void handle_capture_peeks(ByteReader& reader);
void handle_capture_copies(ByteReader& reader);
}  // namespace readback

namespace fifo {

// Byte size of one vertex of the format under the current descriptor; fills
// the state's vertex-size cache. 0 for a format with nothing enabled.
uint32_t calc_vtx_size(uint32_t fmt);
// The cached size when it is the format's, else calc_vtx_size.
inline uint32_t vertex_size(uint32_t fmt) {
  return g_gxState.vtxSizeCacheFmt == fmt ? g_gxState.vtxSizeCacheSize : calc_vtx_size(fmt);
}
// Consumes the draw's vertex bytes from the reader.
[[noreturn]] void handle_draw_overrun(uint64_t bytes, const ByteReader& reader);
void draw_prim(uint32_t prim, uint32_t fmt, uint16_t count, ByteReader& reader);
void push_gx_draw(uint32_t prim, uint32_t fmt, uint16_t vertexCount, uint32_t indexCount);
void clear_draw_cache();

}  // namespace fifo
}  // namespace zezedo::gx

namespace zezedo::gfx {

void push_verts(const uint8_t* data, uint64_t size, uint32_t alignment);
void push_indices(const uint8_t* data, uint64_t size, uint32_t alignment);
void begin_offscreen(uint32_t width, uint32_t height);
void end_offscreen();
void push_debug_group(const std::string& label);
void pop_debug_group();
void insert_debug_marker(const std::string& label);

}  // namespace zezedo::gfx
