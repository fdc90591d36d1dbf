#pragma once
// The presented picture turned back into what the console keeps in memory:
// the external framebuffer's YUYV lines (BT.601 limited range) for the
// game's own conversion, and the half-resolution copy kept for the radio
// background.
#include <vector>

#include "runtime/base/types.h"

namespace rt::gfx {

// Pixels as the GPU read them back: rows of `rowPitch` bytes, four bytes a
// pixel, red first unless `bgra`.
struct PictureView {
  const u8* pixels;
  u32 width, height, rowPitch;
  bool bgra;
};

// Two pixels sharing one chroma pair: Y0, Cb, Y1, Cr.
void yuyvPair(const u8 a[3], const u8 b[3], u8 out[4]);

// `lines` lines of `width` pixels (even), sampled nearest at pixel centres:
// width × 2 bytes a line, no padding.
std::vector<u8> pictureToYuyv(const PictureView& pic, u32 width, u32 lines);

// Half width and height (rounded up), each pixel the rounded 2 × 2 average
// quantised as RGB565 would and widened back; RGBA, alpha 255.
std::vector<u8> halfResolutionCopy(const PictureView& pic, u32& width2, u32& height2);

}  // namespace rt::gfx
