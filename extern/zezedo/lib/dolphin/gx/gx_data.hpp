#pragma once
// The register copies the console calls keep, and the writers of the three
// load forms they append. Shared by the call files only.

#include <bit>
#include <cstdint>

#include "zezedo/fifo.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/dolphin/gx/gx_api.hpp"

struct GXData {
  uint32_t vcdLo;
  uint32_t vcdHi;
  uint32_t vatA[8];
  uint32_t vatB[8];
  uint32_t vatC[8];
  uint32_t lpSize;
  uint32_t matIdxA;
  uint32_t matIdxB;
  uint32_t ambColors[2];
  uint32_t matColors[2];
  uint32_t suScaleS[8];
  uint32_t suScaleT[8];
  uint8_t tcsManEnab;
  uint32_t scissorTL, scissorBR;
  uint32_t tref[8];
  uint32_t iref;
  uint32_t imask;
  uint32_t indTexScale[2];
  uint32_t tevColorEnv[16];
  uint32_t tevAlphaEnv[16];
  uint32_t tevKsel[8];
  uint32_t cmode0;
  uint32_t cmode1;
  uint32_t zmode;
  uint32_t peCtrl;
  uint32_t copyCtrl;
  uint32_t alphaReadMode;
  uint32_t genMode;
  uint32_t texImage0[8];
  uint32_t texMode0[8];
  uint32_t tevTexMap[16];
  uint32_t nrmType;
  bool hasNrms, hasBiNrms;
  uint32_t projectionType;
  float projectionParams[6];
  float viewportParams[6];
  float zScale, zOffset;
  uint8_t dirtyVAT;
  uint32_t dirtyState;
};

extern GXData* __gx;

namespace zezedo::gx::console {

constexpr Module Log{"zezedo::gx"};

enum DirtyState : uint32_t {
  DirtySUTex = 1,
  DirtyBPMask = 2,
  DirtyGenMode = 4,
  DirtyVCD = 8,
  DirtyVAT = 0x10,
};

// The n-bit field at lo of w becomes v.
constexpr void set_field(uint32_t& w, unsigned lo, unsigned n, uint32_t v) {
  uint32_t mask = (n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1) << lo;
  w = (w & ~mask) | ((v << lo) & mask);
}

inline uint32_t color_word(GXColor c) { return uint32_t(c.r) << 24 | uint32_t(c.g) << 16 | uint32_t(c.b) << 8 | c.a; }

inline void bp(uint32_t word) {
  fifo::write_u8(0x61);
  fifo::write_u32(word);
}
inline void bp(uint8_t reg, uint32_t value) { bp(uint32_t(reg) << 24 | (value & 0xFFFFFF)); }
inline void cp(uint8_t reg, uint32_t value) {
  fifo::write_u8(0x08);
  fifo::write_u8(reg);
  fifo::write_u32(value);
}
inline void xf_header(uint32_t address, uint32_t words) {
  fifo::write_u8(0x10);
  fifo::write_u32((words - 1) << 16 | address);
}
inline void xf(uint32_t address, uint32_t value) {
  xf_header(address, 1);
  fifo::write_u32(value);
}
inline void xf_floats(uint32_t address, const float* values, uint32_t n) {
  xf_header(address, n);
  for (uint32_t i = 0; i < n; ++i) fifo::write_f32(values[i]);
}

// Numbers past the console's ranges would index the copies out of bounds:
// such a call is refused with an error line and sends nothing.
bool in_range(const char* call, const char* what, uint32_t value, uint32_t count);

}  // namespace zezedo::gx::console
