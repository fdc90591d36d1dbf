#pragma once
// The on-screen touch controls: what they are and where they stand, from
// the window size, the touch_size setting and the player's changes kept in
// the touch_layout setting. Main thread only.
#include <array>
#include <string>

#include "runtime/base/types.h"

namespace rt::gfx {

inline constexpr int kTouchControls = 16;

struct TouchDef {
  const char* key;  // the keyword in touch_layout
  const char* arrangeLabel;
  const char* playLabel;
  const char* menuLabel;
  u16 mask;  // the controller's button bits; 0 for the controls with paths of their own
};
extern const TouchDef kDefs[kTouchControls];
extern const char* const kToolNames[5];

struct Place {
  f32 x = 0, y = 0;  // centre, in window points
  f32 radius = 0;
  bool hidden = false;
};

// The player's change to one control.
struct TouchOverride {
  bool set = false;
  f32 x = 0, y = 0;  // fractions of the window's width and height
  f32 scale = 1;
  bool hidden = false;
};

using TouchOverrides = std::array<TouchOverride, kTouchControls>;

// touch_layout read into overrides; unusable items are skipped.
TouchOverrides parseTouchLayout(const std::string& text);
// The overrides as touch_layout text; empty when none is set.
std::string touchLayoutText(const TouchOverrides& over);
// Every control's place in a window of w by h points at `sizePercent`.
std::array<Place, kTouchControls> touchPlaces(f32 w, f32 h, int sizePercent, const TouchOverrides& over);

// The module's own record: the overrides in force and the text they came
// from, refilled when the setting changes.
const TouchOverrides& touchOverrides();
// Arrange mode changes the overrides in place; `keepLayout` makes `text`
// the one they came from, so the next reading leaves them as they are.
TouchOverrides& touchOverridesToEdit();
void keepLayout(const std::string& text);
void readLayout();
// Forgets every change: the default layout, saved.
void touchLayoutReset();
// The places at the given window size from the live settings.
const std::array<Place, kTouchControls>& placeAll(f32 w, f32 h);

}  // namespace rt::gfx
