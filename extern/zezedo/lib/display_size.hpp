#pragma once
// The sizes the shell hands out, until the frame-buffer state takes them
// over: the frame buffer is the drawable's pixel size (no EFB scaling, aspect
// or MSAA sizing yet), and the size applied is the one last resolved.
#include "zezedo/zezedo.h"

namespace zezedo::display_size {

void initialize(const ZezedoSurfaceDesc& surface);
// Set by external and headless surfaces.
void set_display_size(uint32_t width, uint32_t height, float scale);
// A window's measured sizes; the frame buffer follows the drawable.
ZezedoWindowSize resolve(uint32_t width, uint32_t height, uint32_t pixelWidth, uint32_t pixelHeight, float scale);
ZezedoWindowSize pending();
ZezedoWindowSize applied();

}  // namespace zezedo::display_size

bool operator==(const ZezedoWindowSize& a, const ZezedoWindowSize& b);
