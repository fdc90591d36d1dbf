#pragma once
// The in-game menu and the overlays drawn over the picture: what other
// pieces may ask of it. The bridge's own calls into it (events, the frame's
// overlay, the ImGui start-up, display hand-over) are declared in
// gfx/neighbours.h and runtime/hw/gfx_calls.h.
#include <string>

struct ImFont;

namespace rt::gfx {

// The menu is open: the player-input poll and the hotkeys leave the game's
// pads alone while it is.
bool menuOpen();
// Adds to the pending touch scroll of the page and returns the sum.
float menuTouchScroll(float dy);
// The touch controls' arrange mode: the CONTROLS page starts it, and the
// menu takes no input while it runs.
void touchEditStart();
bool touchEditing();
// The touch controls cover the picture now (arranging, or shown in play
// with the menu closed).
bool touchShown();
// The 34 px menu font; null before the ImGui start-up.
ImFont* menuFontHandle();

// Settings and HUD hand-over beyond what the bridge calls.
void setHudAnchoring(bool wanted);
bool frameHadWorld();
void noteWidenedAspect(float aspect);

}  // namespace rt::gfx
