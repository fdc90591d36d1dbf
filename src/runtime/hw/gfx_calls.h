#pragma once
// What the guest machine calls in the graphics bridge and the menu.
#include <string>

#include "runtime/base/types.h"

namespace rt::gfx {

// The GX FIFO's sink and sync hook, installed by the bridge at its start.
void onCommand(const u8* command, u32 length);
void gpSync();
// Horizontal scale of the external framebuffer for presentation.
void setXfbScaleX(float scale);
// A message over the picture for `seconds` (at least one).
void toast(const std::string& text, f64 seconds);

}  // namespace rt::gfx
