// Pixel operations: fog, blending, depth, pixel format, field rendering.

#include <bit>
#include <cmath>

#include "zezedo/lib/dolphin/gx/gx_data.hpp"

using namespace zezedo::gx::console;

// Turns drawing-state calls into register words sent through bp. Fog, the fog range and the field
// mask are built afresh and sent at once. Blending, colour and alpha updates, dither, destination
// alpha, depth mode and pixel format edit their own bits of words kept in __gx and resend the
// whole word, so calls sharing a word keep each other's settings. The genMode change in
// GXSetPixelFmt is marked in dirtyState rather than sent here.
void GXSetFog(uint32_t type, float startZ, float endZ, float nearZ, float farZ, GXColor color) {
  bool degenerate = endZ == startZ || farZ == nearZ;
  float a = 0, b = 0, c = 0;
  uint32_t shift = 0;
  if (type & 8) {
    if (!degenerate) {
      a = (farZ - nearZ) / (endZ - startZ);
      c = (startZ - nearZ) / (endZ - startZ);
    }
  } else if (degenerate) {
    // With no range to divide by, a and c stay 0 and fixed b and shift values avoid the division.
    b = 0.5f;
    shift = 1;
  } else {
    // b is brought into 0.5 to 1 while m counts the halvings. With nearZ 100 and farZ 300, b is
    // 1.5, becomes 0.75 with m 1, so shift is 2 and a is A / 4.
    b = farZ / (farZ - nearZ);
    int m = 0;
    while (b > 1.0f) {
      b *= 0.5f;
      ++m;
    }
    while (b > 0.0f && b < 0.5f) {
      b *= 2.0f;
      --m;
    }
    float A = nearZ * farZ / ((endZ - startZ) * (farZ - nearZ));
    c = startZ / (endZ - startZ);
    shift = uint32_t(m + 1);
    a = std::ldexp(A, -(m + 1));
  }
  // The significand is scaled by 0x80001E, as the console's library does.
  float bScaled = b * 8388638.0f;
  // The test also sends NaN to 0; converting a negative float to unsigned would be undefined.
  uint32_t bWord = bScaled > 0.0f ? uint32_t(bScaled) & 0xFFFFFF : 0;
  bp(0xEE, std::bit_cast<uint32_t>(a) >> 12);
  bp(0xEF, bWord);
  bp(0xF0, shift & 31);
  bp(0xF1, std::bit_cast<uint32_t>(c) >> 12 | ((type >> 3) & 1) << 20 | (type & 7) << 21);
  GXSetFogColor(color);
}

void GXSetFogColor(GXColor color) { bp(0xF2, uint32_t(color.r) << 16 | uint32_t(color.g) << 8 | color.b); }

void GXSetFogRangeAdj(bool enable, uint16_t center, const uint16_t* table) {
  if (enable && table) {
    // Ten 12-bit entries go out in pairs, so table must hold at least ten.
    for (int i = 0; i < 5; ++i) bp(uint8_t(0xE9 + i), (table[2 * i] & 0xFFFu) | (table[2 * i + 1] & 0xFFFu) << 12);
  }
  bp(0xE8, ((center + 342u) & 0x3FF) | (enable ? 0x400 : 0));
}

void GXSetBlendMode(uint32_t type, uint32_t srcFactor, uint32_t dstFactor, uint32_t logicOp) {
  uint32_t& w = __gx->cmode0;
  // Type 3 sets the blend bit as well as its own bit 11; type 0 clears all three mode bits.
  set_field(w, 0, 1, type == 1 || type == 3);
  set_field(w, 1, 1, type == 2);
  set_field(w, 11, 1, type == 3);
  set_field(w, 5, 3, dstFactor & 7);
  set_field(w, 8, 3, srcFactor & 7);
  set_field(w, 12, 4, logicOp & 15);
  bp(w);
}

void GXSetColorUpdate(bool enable) {
  set_field(__gx->cmode0, 3, 1, enable);
  bp(__gx->cmode0);
}

void GXSetAlphaUpdate(bool enable) {
  set_field(__gx->cmode0, 4, 1, enable);
  bp(__gx->cmode0);
}

void GXSetDither(bool enable) {
  set_field(__gx->cmode0, 2, 1, enable);
  bp(__gx->cmode0);
}

void GXSetDstAlpha(bool enable, uint8_t alpha) {
  set_field(__gx->cmode1, 0, 8, alpha);
  set_field(__gx->cmode1, 8, 1, enable);
  bp(__gx->cmode1);
}

void GXSetZMode(bool compare, uint32_t func, bool update) {
  uint32_t& w = __gx->zmode;
  set_field(w, 0, 1, compare);
  set_field(w, 1, 3, func & 7);
  set_field(w, 4, 1, update);
  bp(w);
}

void GXSetZCompLoc(bool beforeTex) {
  set_field(__gx->peCtrl, 6, 1, beforeTex);
  bp(__gx->peCtrl);
}

void GXSetPixelFmt(uint32_t pixelFmt, uint32_t zFmt) {
  GXData& d = *__gx;
  uint32_t format;
  if (pixelFmt <= 3) {
    format = pixelFmt;
  } else if (pixelFmt <= 6) {
    format = 4;
  } else if (pixelFmt == 7) {
    format = 5;
  } else {
    Log.fatal("GXSetPixelFmt: unsupported pixel format {}", pixelFmt);
  }
  uint32_t pe = d.peCtrl;
  set_field(pe, 0, 3, format);
  set_field(pe, 3, 3, zFmt & 7);
  if (pe != d.peCtrl) {
    d.peCtrl = pe;
    bp(pe);
    set_field(d.genMode, 9, 1, pixelFmt == 2);
    d.dirtyState |= DirtyGenMode;
  }
  // Formats 4 to 6 share format code 4, so moving between them leaves peCtrl unchanged. This step
  // must stay outside the comparison above, or cmode1 would keep the old variant.
  if (pixelFmt >= 4 && pixelFmt <= 6) {
    set_field(d.cmode1, 9, 2, pixelFmt & 3);
    bp(d.cmode1);
  }
}

void GXSetFieldMask(bool odd, bool even) { bp(0x44, (odd ? 2u : 0u) | uint32_t(even)); }

void GXSetFieldMode(bool fieldMode, bool halfAspect) {
  set_field(__gx->lpSize, 22, 1, halfAspect);
  bp(__gx->lpSize);
  __GXFlushTextureState();
  bp(0x68, fieldMode);
  __GXFlushTextureState();
}

// EFB colour peeks read alpha this way (the extension's readback call).
zezedo::gx::GXAlphaReadMode zezedo::gx::g_peekAlphaReadMode = zezedo::gx::GX_READ_00;

void GXPokeAlphaRead(uint32_t mode) {
  __gx->alphaReadMode = mode;
  zezedo::gx::g_peekAlphaReadMode = zezedo::gx::GXAlphaReadMode(mode);
}
