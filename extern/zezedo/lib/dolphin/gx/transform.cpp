// Projection, matrix loads, matrix indices and the viewport.

#include <algorithm>
#include <cmath>

#include "zezedo/lib/dolphin/gx/gx_data.hpp"
#include "zezedo/lib/gx/stream/command_processor.hpp"

using namespace zezedo::gx::console;
namespace fifo = zezedo::gx::fifo;

namespace {

// Sends projection, matrices, matrix indices and viewport to the transform registers, and offers
// GXProject to do the same kind of mapping on the CPU. Projection, matrix indices and viewport are
// also kept in __gx, while matrices go straight to the stream. Depth offset and scale depend on
// that stored viewport: GXSetZScaleOffset replays it through GXSetViewportJitter. This constant is
// the largest 24-bit depth value.
constexpr float kMaxDepth = 16777215.0f;

void send_projection() {
  const GXData& d = *__gx;
  xf_header(0x1020, 7);
  for (float p : d.projectionParams) fifo::write_f32(p);
  fifo::write_u32(d.projectionType);
}

// The length goes in the top four bits less one, so words must be 1 to 16. Twelve words for
// position matrix 3 give 11 << 12 | 12, or 0xB00C.
void indexed_load(uint8_t op, uint16_t index, uint32_t words, uint32_t address) {
  fifo::write_u8(op);
  fifo::write_u16(index);
  fifo::write_u16(uint16_t((words - 1) << 12 | (address & 0xFFF)));
}

}  // namespace

void GXSetProjection(const float m[4][4], uint32_t type) {
  GXData& d = *__gx;
  bool ortho = type == 1;
  d.projectionType = type;
  // Six entries describe the projection: an orthographic matrix has its x and y offsets in column
  // 3, a perspective one in column 2.
  float p[6] = {m[0][0], ortho ? m[0][3] : m[0][2], m[1][1], ortho ? m[1][3] : m[1][2], m[2][2], m[2][3]};
  std::copy(p, p + 6, d.projectionParams);
  send_projection();
}

void GXSetProjectionv(const float v[7]) {
  GXData& d = *__gx;
  d.projectionType = v[0] != 0 ? 1 : 0;
  std::copy(v + 1, v + 7, d.projectionParams);
  send_projection();
}

void GXLoadPosMtxImm(const float m[3][4], uint32_t id) { xf_floats(4 * id, &m[0][0], 12); }

void GXLoadPosMtxIndx(uint16_t index, uint32_t id) { indexed_load(zezedo::gx::GX_LOAD_INDX_A, index, 12, 4 * id); }

void GXLoadNrmMtxImm(const float m[3][4], uint32_t id) {
  xf_header(0x400 + 3 * id, 9);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) fifo::write_f32(m[r][c]);
}

void GXLoadNrmMtxIndx3x3(uint16_t index, uint32_t id) {
  indexed_load(zezedo::gx::GX_LOAD_INDX_B, index, 9, 0x400 + 3 * id);
}

void GXLoadTexMtxImm(const float m[][4], uint32_t id, uint32_t type) {
  // Ids from 64 up live in a separate block: 64 maps to 0x500, while 30 maps to 120. Type 1 sends
  // two rows, other types three.
  uint32_t address = id >= 64 ? 4 * id + 0x400 : 4 * id;
  xf_floats(address, &m[0][0], type == 1 ? 8 : 12);
}

void GXSetCurrentMtx(uint32_t id) {
  set_field(__gx->matIdxA, 0, 6, id & 0x3F);
  __GXSetMatrixIndex(0);
}

void __GXSetMatrixIndex(uint32_t attr) {
  // The index word goes to both the cp and xf registers, which must agree.
  if (attr > 4) {
    cp(0x40, __gx->matIdxB);
    xf(0x1019, __gx->matIdxB);
  } else {
    cp(0x30, __gx->matIdxA);
    xf(0x1018, __gx->matIdxA);
  }
}

void GXSetViewportJitter(float left, float top, float width, float height, float nearz, float farz, uint32_t field) {
  GXData& d = *__gx;
  // The shifted top is what gets stored, so a replay must pass a nonzero field or it would shift
  // again.
  if (field == 0) top -= 0.5f;
  float v[6] = {left, top, width, height, nearz, farz};
  std::copy(v, v + 6, d.viewportParams);
  float zn = std::clamp(std::fma(d.zScale, nearz, d.zOffset), 0.0f, kMaxDepth);
  float zf = std::clamp(std::fma(d.zScale, farz, d.zOffset), 0.0f, kMaxDepth);
  // The negative height flips y, and centres are offset by 340: a 640 by 480 viewport at the
  // origin gives 320, -240 and centres 660 and 580.
  float words[6] = {
      width * 0.5f, height * -0.5f, zf - zn, left + width * 0.5f + 340.0f, top + height * 0.5f + 340.0f, zf};
  xf_floats(0x101A, words, 6);
}

void GXSetViewport(float left, float top, float width, float height, float nearz, float farz) {
  GXSetViewportJitter(left, top, width, height, nearz, farz, 1);
}

// A scale of 0 keeps the unit depth range; the scale widens or narrows it
// around the offset, in the same units as the offset.
void GXSetZScaleOffset(float scale, float offset) {
  GXData& d = *__gx;
  d.zOffset = offset * kMaxDepth;
  d.zScale = (1.0f + scale) * kMaxDepth;
  const float* v = d.viewportParams;
  GXSetViewportJitter(v[0], v[1], v[2], v[3], v[4], v[5], 1);
}

void GXProject(float x, float y, float z, const float mtx[3][4], const float p[7], const float v[6], float* sx,
               float* sy, float* sz) {
  float e[3];
  for (int r = 0; r < 3; ++r) e[r] = mtx[r][0] * x + mtx[r][1] * y + mtx[r][2] * z + mtx[r][3];
  float cx, cy, cz, w;
  if (p[0] != 0) {
    cx = e[0] * p[1] + p[2];
    cy = e[1] * p[3] + p[4];
    cz = e[2] * p[5] + p[6];
    w = 1.0f;
  } else {
    cx = e[0] * p[1] + e[2] * p[2];
    cy = e[1] * p[3] + e[2] * p[4];
    cz = e[2] * p[5] + p[6];
    // Visible points have negative eye z, so the sign makes w positive; e[2] must not be 0.
    w = -1.0f / e[2];
  }
  *sx = v[0] + v[2] / 2 + w * cx * v[2] / 2;
  *sy = v[1] + v[3] / 2 - w * cy * v[3] / 2;
  *sz = v[5] + w * cz * (v[5] - v[4]);
}
