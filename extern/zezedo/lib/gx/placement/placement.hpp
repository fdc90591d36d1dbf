#pragma once
// Widescreen placement of 2-D draws. Draw decoding hands every draw to
// place_2d before its bytes go into the frame: 3-D scenes are widened to the
// render target, the game's 2-D layer keeps its shape and is placed in the
// middle, against a screen edge, stretched, or left out. The result is the
// five `projAdjust` values of the GX state; fold_projection applies them.
//
// The stage keeps its own memory of what it placed this frame and the two
// before ("frame" = the GX state's dispCopyCount). Decoding thread only.

#include <array>
#include <cstdint>

#include "zezedo/lib/gx/state/gx.hpp"

namespace zezedo::gx {

// One decoded draw as the 2-D placement sees it.
struct DrawView {
  uint32_t prim = 0;
  uint32_t fmt = 0;
  uint16_t vertexCount = 0;
  uint32_t vertexSize = 0;
  const uint8_t* bytes = nullptr;
};

}  // namespace zezedo::gx

namespace zezedo::gx::placement {

// One decoded draw: `count` vertices of `vtxSize` bytes at `data`, in the
// console's layout.
struct Draw {
  uint32_t prim = 0;  // GXPrimitive, the opcode with its low three bits cleared
  uint32_t fmt = 0;   // GXVtxFmt
  uint16_t count = 0;
  uint32_t vtxSize = 0;
  const uint8_t* data = nullptr;
};

// What the draw path knows of where the draw goes, beyond the GX state.
struct Target {
  uint32_t width = 0, height = 0;                    // the current render target
  uint32_t logicalWidth = 640, logicalHeight = 480;  // the logical frame buffer
  bool offscreen = false;                            // an offscreen pass is open
  bool radarCamera = false;  // the logical viewport is the radar camera's, which the viewport mapping places
  // Whether a texture map's data pointer names an EFB copy; null: none does.
  bool (*isCopyTexture)(const void* data) = nullptr;
};

enum class Verdict : uint8_t {
  Draw,  // draw it with the `projAdjust` now in the state
  Drop,  // left out: consume its bytes, record nothing
};

// Runs the stage on one draw: reads the GX state, writes `projAdjust` (dirty
// flag 4 when any value changes) and, when a scissored element moves, the
// render scissor for this draw (`scissorOverridden`).
Verdict place_2d(const Draw& draw, const Target& target);

// The draw path's hook (`g_drawHooks.place_2d`): place_2d with the target the
// open frame and the viewport mapping report. False drops the draw.
bool place_draw(const DrawView& draw);

// The rows the draw is transformed with: `proj` (row-major) with the
// placement folded in, the third row negated for the host's reversed depth.
std::array<Vec4, 4> fold_projection(const std::array<float, 16>& proj, const std::array<float, 5>& adjust);

// Where and how to read a vertex's position.
struct PosLayout {
  uint32_t valid = 0;
  uint32_t offset = 0;    // of the position in a vertex
  uint32_t type = 0;      // GXAttrType
  uint32_t compType = 4;  // float
  uint8_t count = 3;
  uint8_t compSize = 4;
  uint8_t frac = 0;
  int32_t pnmtxOffset = -1;  // -1: no matrix index in the vertex
  const void* arrayData = nullptr;
  uint32_t arraySize = 0;
  uint8_t stride = 0;
  bool littleEndian = false;
};

PosLayout pos_layout(uint32_t fmt);
// The position as sent (x, y, z, 1); false when an index leaves its array.
bool layout_position(const PosLayout& layout, const uint8_t* vertex, Vec4& out);
// The position through its position matrix (w = 1).
bool vertex_mv_pos(const PosLayout& layout, const uint8_t* vertex, Vec4& out);
// Three components 0, s and 2s bytes apart (s = the type's size), as the
// normal attribute's format reads them: the binormal and tangent reader.
Vec4 read_components(const uint8_t* p, uint32_t compType, uint8_t frac, bool littleEndian);

// What the stage remembers, for diagnostics and tests.
struct Stats {
  uint32_t anchored[3];  // this frame, the last, the one before
  uint32_t kept[2];
  uint32_t lines[2];
  uint32_t cornerBoxes[2];
  uint32_t markerPieces;
  uint32_t markerGroups;
  uint32_t xPlaces;
  uint32_t xPlacesKnown;
  uint32_t windowPanels;
  uint32_t perspDraws;  // in the current display-copy period
  float sceneX, sceneY;
  float k;
};
Stats stats();

// Forgets everything the stage remembers and reads J5_2D_LOG again; `now`
// gives seconds since start (null: the steady clock from this call on).
void reset(double (*now)() = nullptr);

}  // namespace zezedo::gx::placement
