#pragma once
// Arrange mode: one finger moves a control, and the tool bar across the
// middle of the window sizes, hides or resets them. Main thread only.
#include "menu/touch/play.h"

namespace rt::gfx::touch {

inline constexpr int kToolDone = 4, kToolReset = 3, kToolHide = 2, kToolBigger = 1, kToolSmaller = 0;

struct Drag {
  u64 finger = 0;
  bool active = false;
  int control = -1;  // the control being moved
  int tool = -1;     // the tool button pressed
  f32 dx = 0, dy = 0;  // the control's centre minus the finger at the press
};

struct Rect {
  f32 x = 0, y = 0, w = 0, h = 0;
};
// Tool button j (0 to 4) in a window of w by h points.
Rect toolButton(f32 w, f32 h, int j);
// The tool button under (x, y); -1 for none.
int toolAt(f32 w, f32 h, f32 x, f32 y);
// SMALLER and BIGGER need a selection, HIDE one other than the menu control.
bool toolEnabled(int j, int selected);

bool editing();
int editSelection();
const Drag& editDrag();
void editBegin();
// Ends arrange mode; the number of changed controls.
int editEnd();

// A finger of arrange mode at (x, y) in a window of w by h points. An up
// answers true when it pressed DONE.
void editDown(const Places& p, f32 w, f32 h, u64 id, f32 x, f32 y);
void editMotion(f32 w, f32 h, u64 id, f32 x, f32 y);
bool editUp(const Places& p, f32 w, f32 h, u64 id, f32 x, f32 y, bool cancelled);

}  // namespace rt::gfx::touch
