// The texture environment and indirect texturing.

#include <algorithm>
#include <cmath>
#include <limits>

#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/dolphin/gx/gx_data.hpp"

using namespace zezedo::gx::console;

namespace {

// Channel id to the TEV order's colour field.
constexpr uint8_t c2r[] = {0, 1, 0, 1, 0, 1, 7, 5, 6};

zezedo::RepeatLimit sZTextureSaid{1};

// Ops 0 and 1 use the caller's bias and scale. Higher ops ignore both: the bias field becomes 3
// and the scale field takes bits 1 and 2 of op. Op 10, for example, gives bit 18 as 0 and a scale
// field of 1. Bits 0 to 15 are left to the input and swap calls.
void set_op(uint32_t& w, uint32_t op, uint32_t bias, uint32_t scale, bool clamp, uint32_t outReg) {
  set_field(w, 18, 1, op & 1);
  if (op <= 1) {
    set_field(w, 16, 2, bias & 3);
    set_field(w, 20, 2, scale & 3);
  } else {
    set_field(w, 16, 2, 3);
    set_field(w, 20, 2, (op >> 1) & 3);
  }
  set_field(w, 19, 1, clamp);
  set_field(w, 22, 2, outReg & 3);
  bp(w);
}

// lo and hi are not masked here, so callers pass at most 11 bits each. Bit 23 tells a konstant
// colour from a TEV register, since both use registers 0xE0 to 0xE7.
void tev_color_word(uint8_t reg, uint32_t lo, uint32_t hi, bool konst) {
  bp(reg, lo | hi << 12 | (konst ? 1u << 23 : 0));
}

// The integer part of v, saturated to 32 bits (NaN as 0).
int32_t saturate(float v) {
  if (!(v == v)) return 0;
  // 2147483647 is not representable as a float and rounds up to 2147483648, so this comparison
  // catches the first value that an int32_t can't hold.
  if (v >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// Sizes match exactly: 256 gives 1 and 16 gives 5. Anything else, 0 included, gives 6, the code
// GXSetTevIndWarp uses for its replace mode.
uint32_t tile_wrap(uint16_t size) {
  switch (size) {
    case 256:
      return 1;
    case 128:
      return 2;
    case 64:
      return 3;
    case 32:
      return 4;
    case 16:
      return 5;
    default:
      return 6;
  }
}

}  // namespace

void GXSetTevColorIn(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  if (!in_range("GXSetTevColorIn", "TEV stage", stage, 16)) return;
  // The operands are packed with d lowest and a highest: a 15, b 8, c 10, d 15 make the low half
  // 0xF8AF. The upper bits belong to GXSetTevColorOp and survive the edit.
  uint32_t& w = __gx->tevColorEnv[stage];
  set_field(w, 0, 4, d);
  set_field(w, 4, 4, c);
  set_field(w, 8, 4, b);
  set_field(w, 12, 4, a);
  bp(w);
}

void GXSetTevAlphaIn(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  if (!in_range("GXSetTevAlphaIn", "TEV stage", stage, 16)) return;
  uint32_t& w = __gx->tevAlphaEnv[stage];
  // Alpha operands start at bit 4 because bits 0 to 3 of this word hold the swap selections made
  // by GXSetTevSwapMode.
  set_field(w, 4, 3, d);
  set_field(w, 7, 3, c);
  set_field(w, 10, 3, b);
  set_field(w, 13, 3, a);
  bp(w);
}

void GXSetTevColorOp(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, bool clamp, uint32_t outReg) {
  if (!in_range("GXSetTevColorOp", "TEV stage", stage, 16)) return;
  set_op(__gx->tevColorEnv[stage], op, bias, scale, clamp, outReg);
}

void GXSetTevAlphaOp(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, bool clamp, uint32_t outReg) {
  if (!in_range("GXSetTevAlphaOp", "TEV stage", stage, 16)) return;
  set_op(__gx->tevAlphaEnv[stage], op, bias, scale, clamp, outReg);
}

void GXSetTevOp(uint32_t stage, uint32_t mode) {
  if (!in_range("GXSetTevOp", "TEV stage", stage, 16)) return;
  // Stage 0 starts from the rasterised colour, later stages from the previous one.
  uint32_t pc = stage == 0 ? 10 : 0, pa = stage == 0 ? 5 : 0;
  // An unknown mode keeps the stage's inputs but still resets its operations below.
  switch (mode) {
    case 0:
      GXSetTevColorIn(stage, 15, 8, pc, 15);
      GXSetTevAlphaIn(stage, 7, 4, pa, 7);
      break;
    case 1:
      GXSetTevColorIn(stage, pc, 8, 9, 15);
      GXSetTevAlphaIn(stage, 7, 7, 7, pa);
      break;
    case 2:
      GXSetTevColorIn(stage, pc, 12, 8, 15);
      GXSetTevAlphaIn(stage, 7, 4, pa, 7);
      break;
    case 3:
      GXSetTevColorIn(stage, 15, 15, 15, 8);
      GXSetTevAlphaIn(stage, 7, 7, 7, 4);
      break;
    case 4:
      GXSetTevColorIn(stage, 15, 15, 15, pc);
      GXSetTevAlphaIn(stage, 7, 7, 7, pa);
      break;
    default:
      break;
  }
  // The result goes to output register 0, which a later stage reads back through the input code 0
  // held in pc and pa.
  GXSetTevColorOp(stage, 0, 0, 0, true, 0);
  GXSetTevAlphaOp(stage, 0, 0, 0, true, 0);
}

void GXSetTevColor(uint32_t id, GXColor c) {
  if (!in_range("GXSetTevColor", "TEV register", id, 4)) return;
  tev_color_word(uint8_t(0xE0 + 2 * id), c.r, c.a, false);
  tev_color_word(uint8_t(0xE1 + 2 * id), c.b, c.g, false);
}

void GXSetTevColorS10(uint32_t id, GXColorS10 c) {
  if (!in_range("GXSetTevColorS10", "TEV register", id, 4)) return;
  // Masking keeps the low 11 bits of the two's complement value, so -1 becomes 0x7FF and -1024
  // becomes 0x400. Without it the sign bits would spill into the neighbouring field and bit 23.
  tev_color_word(uint8_t(0xE0 + 2 * id), uint32_t(c.r) & 0x7FF, uint32_t(c.a) & 0x7FF, false);
  tev_color_word(uint8_t(0xE1 + 2 * id), uint32_t(c.b) & 0x7FF, uint32_t(c.g) & 0x7FF, false);
}

void GXSetTevKColor(uint32_t id, GXColor c) {
  if (!in_range("GXSetTevKColor", "konstant colour", id, 4)) return;
  // These are the same register numbers as GXSetTevColor uses; the last argument alone sends the
  // value to the konstant colour.
  tev_color_word(uint8_t(0xE0 + 2 * id), c.r, c.a, true);
  tev_color_word(uint8_t(0xE1 + 2 * id), c.b, c.g, true);
}

void GXSetTevKColorSel(uint32_t stage, uint32_t sel) {
  if (!in_range("GXSetTevKColorSel", "TEV stage", stage, 16)) return;
  // Two stages share a word, the even one at bit 4 and the odd one at bit 14. Stage 5 uses word 2,
  // bits 14 to 18. The alpha selections sit five bits above, and the low four bits hold half a
  // swap table.
  uint32_t& w = __gx->tevKsel[stage / 2];
  set_field(w, stage & 1 ? 14 : 4, 5, sel & 31);
  bp(w);
}

void GXSetTevKAlphaSel(uint32_t stage, uint32_t sel) {
  if (!in_range("GXSetTevKAlphaSel", "TEV stage", stage, 16)) return;
  uint32_t& w = __gx->tevKsel[stage / 2];
  set_field(w, stage & 1 ? 19 : 9, 5, sel & 31);
  bp(w);
}

void GXSetTevSwapMode(uint32_t stage, uint32_t rasSel, uint32_t texSel) {
  if (!in_range("GXSetTevSwapMode", "TEV stage", stage, 16)) return;
  uint32_t& w = __gx->tevAlphaEnv[stage];
  set_field(w, 0, 2, rasSel & 3);
  set_field(w, 2, 2, texSel & 3);
  bp(w);
}

void GXSetTevSwapModeTable(uint32_t table, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  if (!in_range("GXSetTevSwapModeTable", "swap table", table, 4)) return;
  // A table spans two words, red and green in the first, blue and alpha in the second. Table 3
  // lives in words 6 and 7, which also carry the konstant selections of stages 12 to 15, so the
  // stored words are edited rather than rebuilt.
  uint32_t& w0 = __gx->tevKsel[2 * table];
  uint32_t& w1 = __gx->tevKsel[2 * table + 1];
  set_field(w0, 0, 2, r);
  set_field(w0, 2, 2, g);
  set_field(w1, 0, 2, b);
  set_field(w1, 2, 2, a);
  bp(w0);
  bp(w1);
}

void GXSetAlphaCompare(uint32_t comp0, uint8_t ref0, uint32_t op, uint32_t comp1, uint8_t ref1) {
  bp(0xF3, ref0 | uint32_t(ref1) << 8 | (comp0 & 7) << 16 | (comp1 & 7) << 19 | (op & 3) << 22);
}

void GXSetTevOrder(uint32_t stage, uint32_t coord, uint32_t map, uint32_t color) {
  if (!in_range("GXSetTevOrder", "TEV stage", stage, 16)) return;
  // 255 means no colour channel and skips the range check; it becomes field value 7 below. Other
  // ids must index the nine entries of c2r.
  if (color != 255 && !in_range("GXSetTevOrder", "colour channel", color, 9)) return;
  GXData& d = *__gx;
  d.tevTexMap[stage] = map;
  uint32_t colorField = color == 255 ? 7 : c2r[color];
  // Bit 0x100 switches the texture off while keeping the map number: 0x103 gives field 3 with
  // enable clear. A map of 255 gives field 0, also disabled.
  uint32_t mapField = (map & ~0x107u) == 0 ? map & ~0x100u : 0;
  bool enable = !(map & 0x100) && map != 255;
  uint32_t coordField = coord < 8 ? coord : 0;
  uint32_t& w = d.tref[stage / 2];
  unsigned b = stage & 1 ? 12 : 0;
  set_field(w, b, 3, mapField);
  set_field(w, b + 3, 3, coordField);
  set_field(w, b + 6, 1, enable);
  set_field(w, b + 7, 3, colorField);
  bp(w);
  d.dirtyState |= DirtySUTex;
}

void GXSetNumTevStages(uint8_t n) {
  // The field holds the count less one, so 1 is stored as 0 and 16 as 15.
  set_field(__gx->genMode, 10, 4, (n - 1u) & 15);
  __gx->dirtyState |= DirtyGenMode;
}

// Depth textures are not drawn by this layer; the call keeps the console's
// signature and says so once when a game asks for one.
void GXSetZTexture(uint32_t op, uint32_t fmt, uint32_t bias) {
  if (op != 0 && sZTextureSaid.allow())
    Log.warn("GXSetZTexture: z textures are not supported (op {}, format {}, bias {}); ignored", op, fmt, bias);
}

void GXSetNumIndStages(uint8_t n) {
  set_field(__gx->genMode, 16, 3, n & 7);
  __gx->dirtyState |= DirtyBPMask | DirtyGenMode;
}

void GXSetIndTexOrder(uint32_t indStage, uint32_t texCoord, uint32_t texMap) {
  GXData& d = *__gx;
  // A stage past 3 changes nothing, but the stored word is still sent. Six bits serve each stage:
  // stage 2 has its map at bits 12 to 14 and its coordinate at 15 to 17.
  if (indStage < 4) {
    set_field(d.iref, 6 * indStage, 3, texMap & 7);
    set_field(d.iref, 6 * indStage + 3, 3, texCoord & 7);
  }
  bp(d.iref);
  d.dirtyState |= DirtySUTex | DirtyBPMask;
}

void GXSetIndTexCoordScale(uint32_t indStage, uint32_t scaleS, uint32_t scaleT) {
  if (!in_range("GXSetIndTexCoordScale", "indirect stage", indStage, 4)) return;
  uint32_t& w = __gx->indTexScale[indStage >> 1];
  set_field(w, 8 * (indStage & 1), 8, (scaleS & 15) | (scaleT & 15) << 4);
  bp(w);
}

void GXSetIndTexMtx(uint32_t mtxId, const float m[2][3], int8_t scaleExp) {
  // The biased exponent is split two bits at a time over the three column registers, lowest first:
  // scaleExp 10 gives 27, sent as 3, 2, 1.
  uint32_t s = uint32_t(scaleExp + 17);
  // Elements become 11-bit signed values in units of 1/1024, so they must lie from -1 up to but
  // not including 1. For example, -0.5 becomes -512, or 0x600.
  auto v = [&](int r, int c) { return uint32_t(saturate(m[r][c] * 1024.0f)) & 0x7FF; };
  uint8_t reg = uint8_t(3 * mtxId + 3);
  for (int c = 0; c < 3; ++c) bp(uint8_t(reg + c), v(0, c) | v(1, c) << 11 | ((s >> (2 * c)) & 3) << 22);
}

void GXSetTevIndirect(uint32_t tevStage, uint32_t indStage, uint32_t format, uint32_t biasSel, uint32_t mtxSel,
                      uint32_t wrapS, uint32_t wrapT, bool addPrev, bool utcLod, uint32_t alphaSel) {
  if (!in_range("GXSetTevIndirect", "TEV stage", tevStage, 16)) return;
  // No copy of this word is kept, so a call replaces the stage's whole indirect setup, and
  // GXSetTevDirect clears it by passing zeros.
  uint32_t w = (indStage & 3) | (format & 3) << 2 | (biasSel & 7) << 4 | (alphaSel & 3) << 7 | (mtxSel & 15) << 9 |
               (wrapS & 7) << 13 | (wrapT & 7) << 16 | uint32_t(utcLod) << 19 | uint32_t(addPrev) << 20;
  bp(uint8_t(0x10 + tevStage), w);
}

void GXSetTevDirect(uint32_t tevStage) { GXSetTevIndirect(tevStage, 0, 0, 0, 0, 0, 0, false, false, 0); }

void GXSetTevIndWarp(uint32_t tevStage, uint32_t indStage, bool signedOffset, bool replaceMode, uint32_t mtxSel) {
  uint32_t wrap = replaceMode ? 6 : 0;
  GXSetTevIndirect(tevStage, indStage, 0, signedOffset ? 7 : 0, mtxSel, wrap, wrap, false, false, 0);
}

void GXSetTevIndRepeat(uint32_t tevStage) { GXSetTevIndirect(tevStage, 0, 0, 0, 0, 6, 6, true, false, 0); }

void GXSetTevIndBumpXYZ(uint32_t tevStage, uint32_t indStage, uint32_t mtxSel) {
  GXSetTevIndirect(tevStage, indStage, 0, 7, mtxSel, 0, 0, false, false, 0);
}

void GXSetTevIndBumpST(uint32_t tevStage, uint32_t indStage, uint32_t mtxSel) {
  // Matrices 1 to 3 map to codes 5 to 7 for the first stage and 9 to 11 for the second; other
  // values use 0 for both.
  bool dynamic = mtxSel >= 1 && mtxSel <= 3;
  uint32_t ms = dynamic ? mtxSel + 4 : 0, mt = dynamic ? mtxSel + 8 : 0;
  // Three consecutive stages are taken, the later two adding the previous result, so tevStage must
  // be at most 13 for the whole sequence to be set.
  GXSetTevIndirect(tevStage, indStage, 0, 7, ms, 6, 6, false, false, 0);
  GXSetTevIndirect(tevStage + 1, indStage, 0, 7, mt, 6, 6, true, false, 0);
  GXSetTevIndirect(tevStage + 2, indStage, 0, 0, 0, 0, 0, true, false, 0);
}

void GXSetTevIndTile(uint32_t tevStage, uint32_t indStage, uint16_t tileSizeS, uint16_t tileSizeT,
                     uint16_t tileSpacingS, uint16_t tileSpacingT, uint32_t format, uint32_t mtxSel, uint32_t biasSel,
                     uint32_t alphaSel) {
  // Dividing by 1024 cancels the scaling in GXSetIndTexMtx, so a spacing of 64 is stored as 64.
  // The call overwrites matrix mtxSel, and spacings must stay below 1024 to fit the signed field.
  const float m[2][3] = {{tileSpacingS / 1024.0f, 0, 0}, {0, tileSpacingT / 1024.0f, 0}};
  GXSetIndTexMtx(mtxSel, m, 10);
  GXSetTevIndirect(tevStage, indStage, format, biasSel, mtxSel, tile_wrap(tileSizeS), tile_wrap(tileSizeT), false, true,
                   alphaSel);
}
