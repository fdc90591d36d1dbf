/*
 * Declares the C-linkage calls that describe a copy out of the embedded frame buffer and then
 * start it, to a texture or to a display buffer. The source, size and filter calls come before
 * GXCopyTex or GXCopyDisp, which take just an address and a clear flag. GXInit sets defaults for
 * the display copy.
 */
#pragma once
// The console's frame-buffer calls: copy set-up and copies go into the
// command stream; the XFB line arithmetic is the console library's.

#include <cstdint>

#include "zezedo/lib/gx/draw/copies.hpp"
#include "zezedo/lib/gx/state/viewport.hpp"

extern "C" {

void GXSetTexCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
void GXSetTexCopyDst(uint16_t width, uint16_t height, uint32_t format, bool mipmap);
void GXCopyTex(void* dest, bool clear);
void GXSetDispCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
void GXCopyDisp(void* dest, bool clear);
void GXSetCopyClear(zezedo::gx::GXColor colour, uint32_t depth);
void GXSetDispCopyDst(uint16_t width, uint16_t height);
void GXSetDispCopyFrame2Field(uint32_t mode);
void GXSetCopyClamp(uint32_t clamp);
// The array bounds are not checked by the language, so callers must supply all twelve pairs and
// seven weights.
void GXSetCopyFilter(bool aa, const uint8_t pattern[12][2], bool vf, const uint8_t vfilter[7]);
void GXSetDispCopyGamma(uint32_t gamma);
uint32_t GXSetDispCopyYScale(float scale);
uint16_t GXGetNumXfbLines(uint16_t efbHeight, float scale);
float GXGetYScaleFactor(uint16_t efbHeight, uint16_t xfbHeight);
void GXAdjustForOverscan(const zezedo::vi::GXRenderModeObj* in, zezedo::vi::GXRenderModeObj* out, uint16_t hor,
                         uint16_t ver);
}
