#pragma once
// Draw decoding and submission: a GX draw's vertex bytes into the frame,
// its primitive into 16-bit indices, merged into the draw before it or
// recorded as a new draw command.

#include <cstdint>
#include <cstdlib>

#include "zezedo/lib/core/byte_buffer.hpp"
#include "zezedo/lib/gfx/sink/frame_sink.hpp"
#include "zezedo/lib/gx/draw/draw_hooks.hpp"
#include "zezedo/lib/gx/state/byte_reader.hpp"
#include "zezedo/lib/gx/state/gx.hpp"

namespace zezedo::gx {

enum GXPrimitive : uint32_t {
  GX_QUADS = 0x80,
  GX_TRIANGLES = 0x90,
  GX_TRIANGLESTRIP = 0x98,
  GX_TRIANGLEFAN = 0xA0,
  GX_LINES = 0xA8,
  GX_LINESTRIP = 0xB0,
  GX_POINTS = 0xB8,
};

// 1 lines, 2 line strip, 3 points, 0 the rest.
uint32_t topology_kind(uint32_t prim);

// Appends the draw's indices (each plus base) and returns how many.
uint16_t prepare_idx_buffer(ByteBuffer& buf, uint32_t prim, uint16_t base, uint16_t count);

// The uploaded range of an array, kept in the state as offset << 32 | size.
inline gfx::Range uploaded_range(const ArrayState& a) { return {uint32_t(a.uploaded >> 32), uint32_t(a.uploaded)}; }
inline uint64_t pack_range(gfx::Range r) { return uint64_t(r.offset) << 32 | r.size; }

// The uber shader: 0 never, 1 while a draw's own pipeline is not ready, 2 always.
extern uint8_t g_uberMode;

// What draw submission remembers of the draws before (the one-entry cache).
struct DrawCache {
  uint64_t layoutHash = 0;
  uint32_t configFmt = kNoVtxFmt;
  uint32_t configKind = 0;
  bool valid = false;
  DrawConfig config;
  uint64_t pipeline = 0, uberPipeline = 0;
  bool pipelineReady = false;
  bool usedUber = false;
  uint64_t bindGroups = 0;
  uint32_t bindGeneration = 0;
  gfx::Range uniformRange;
  gfx::Range fogRange;
  bool fogValid = false;
  uint32_t lastFmt = kNoVtxFmt;
  uint32_t lastKind = 0;
  uint32_t zFreezeGeneration = 0;
  uint32_t nbtGeneration = 0;
};
const DrawCache& draw_cache();

namespace fifo {

uint32_t calc_vtx_size(uint32_t fmt);
inline uint32_t vertex_size(uint32_t fmt) {
  return g_gxState.vtxSizeCacheFmt == fmt ? g_gxState.vtxSizeCacheSize : calc_vtx_size(fmt);
}
[[noreturn]] void handle_draw_overrun(uint64_t bytes, const ByteReader& reader);
void draw_prim(uint32_t prim, uint32_t fmt, uint16_t count, ByteReader& reader);
void push_gx_draw(uint32_t prim, uint32_t fmt, uint16_t count, gfx::Range vertices, gfx::Range indices,
                  uint32_t indexCount);
void clear_draw_cache();
// Forgets the draw cache, the fog tables and the depth-freeze capture, as
// at the start of a run.
void reset_draw_state();
void reset_depth_reference();
// Fog range tables kept (at most 32), for statistics and tests.
size_t fog_range_table_count();
// Every array index of the vertices names an element inside its array's
// readable bytes; logs the first that does not.
bool arrays_in_bounds(uint32_t fmt, const uint8_t* vertices, uint16_t count);

}  // namespace fifo
}  // namespace zezedo::gx
