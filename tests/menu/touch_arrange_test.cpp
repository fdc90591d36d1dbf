// Arrange mode in the default 1280x960 window: a drag moves a control, the
// tool bar sizes and hides it, and the layout text keeps the result.
#include "menu/touch/arrange.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "gfx/neighbours.h"
#include "menu/menu.h"
#include "menu/menu_internal.h"
#include "runtime/settings/settings.h"

namespace rt::gfx::touch {
namespace {

constexpr f32 W = 1280, H = 960;

class TouchArrange : public ::testing::Test {
 protected:
  // The overrides are the module's own: the next reading of the setting
  // parses it afresh.
  static void forget() {
    touchOverridesToEdit() = {};
    keepLayout("\x01");
  }
  void SetUp() override {
    forget();
    editBegin();
  }
  void TearDown() override {
    editEnd();
    forget();
  }
  Places places() const { return touchPlaces(W, H, 100, touchOverrides()); }
  // A tap on tool button j, at its centre; true when it was DONE.
  bool tool(int j, u64 id = 9) {
    const Rect r = toolButton(W, H, j);
    editDown(places(), W, H, id, r.x + r.w / 2, r.y + r.h / 2);
    return editUp(places(), W, H, id, r.x + r.w / 2, r.y + r.h / 2, false);
  }
};

TEST_F(TouchArrange, ToolBarAcrossTheMiddle) {
  // M = 960: five buttons 0.26 M by 0.085 M with gaps of 0.025 M are 1344
  // wide, more than the window: the bar shrinks by 1228.8 / 1344 to 96 %
  // of the width, from x 25.6. DONE starts 4 x (228.206 + 21.943) later.
  const Rect first = toolButton(W, H, 0), done = toolButton(W, H, kToolDone);
  EXPECT_NEAR(first.x, 25.6, 1e-3);
  EXPECT_NEAR(first.w, 228.2057, 1e-3);
  EXPECT_NEAR(first.h, 74.6057, 1e-3);
  EXPECT_NEAR(first.y, 480 - 37.3029, 1e-3);
  EXPECT_NEAR(done.x, 1026.194, 1e-2);
  EXPECT_NEAR(done.x + done.w, 1254.4, 1e-2);
  EXPECT_EQ(toolAt(W, H, 1026.3f, 442.8f), kToolDone);
  EXPECT_EQ(toolAt(W, H, 1026.1f, 480), -1);  // in the gap
  EXPECT_EQ(toolAt(W, H, 1100, 442.6f), -1);
  // A wide window keeps the full size: 1920x1080, bar from (1920 - 1512) / 2.
  const Rect wide = toolButton(1920, 1080, 0);
  EXPECT_NEAR(wide.x, 204, 1e-3);
  EXPECT_NEAR(wide.w, 280.8, 1e-3);
  EXPECT_NEAR(wide.y, 540 - 45.9, 1e-3);
  EXPECT_FALSE(toolEnabled(kToolSmaller, -1));
  EXPECT_FALSE(toolEnabled(kToolHide, 15));
  EXPECT_TRUE(toolEnabled(kToolHide, 3));
  EXPECT_TRUE(toolEnabled(kToolDone, -1));
}

TEST_F(TouchArrange, DragMovesAndToolsSizeThenTheTextKeepsIt) {
  // A at (972.8, 710.4), radius 100.8; grabbed 7.2 left of and 10.4 below
  // its centre, then let go with the centre on the window's middle.
  const Places p = places();
  editDown(p, W, H, 1, 980, 700);
  EXPECT_EQ(editSelection(), 3);
  editMotion(W, H, 1, 647.2f, 469.6f);
  EXPECT_FALSE(editUp(p, W, H, 1, 647.2f, 469.6f, false));
  EXPECT_NEAR(places()[3].x, 640, 1e-3);
  EXPECT_NEAR(places()[3].y, 480, 1e-3);
  EXPECT_FALSE(tool(kToolBigger));
  EXPECT_FALSE(tool(kToolBigger));
  EXPECT_EQ(editSelection(), 3);  // a tool keeps the selection
  // The pause control, tapped (not moved), then hidden at its own place.
  const Place pause = places()[12];
  editDown(places(), W, H, 2, pause.x, pause.y);
  editUp(places(), W, H, 2, pause.x, pause.y, false);
  tool(kToolHide);
  EXPECT_TRUE(places()[12].hidden);
  EXPECT_TRUE(tool(kToolDone));
  EXPECT_EQ(editEnd(), 2);
  // pause: (W / 2 - 0.15 M, 0.1 M) = (496, 96).
  EXPECT_EQ(touchLayoutText(touchOverrides()), "a=0.5000,0.5000,1.20;pause=0.3875,0.1000,1.00,1");
}

TEST_F(TouchArrange, HiddenControlsStaySelectableAndTheMenuCannotHide) {
  touchOverridesToEdit()[5] = {true, 0.5f, 0.3f, 1, true};  // (640, 288)
  editDown(places(), W, H, 1, 641, 289);
  EXPECT_EQ(editSelection(), 5);
  editUp(places(), W, H, 1, 641, 289, false);
  tool(kToolHide);  // SHOW
  EXPECT_FALSE(places()[5].hidden);
  const Place menu = places()[15];
  editDown(places(), W, H, 1, menu.x, menu.y);
  editUp(places(), W, H, 1, menu.x, menu.y, false);
  EXPECT_EQ(editSelection(), 15);
  tool(kToolHide);
  EXPECT_FALSE(places()[15].hidden);
  for (int i = 0; i < 12; ++i) tool(kToolSmaller);
  EXPECT_FLOAT_EQ(touchOverrides()[15].scale, 0.4f);
}

TEST_F(TouchArrange, TheStickIsTakenWithinItsRadiusOnly) {
  // The stick at (240, 720), radius 163.2.
  editDown(places(), W, H, 1, 240 + 170, 720);
  EXPECT_EQ(editSelection(), -1);
  editMotion(W, H, 1, 600, 600);  // moves nothing
  editUp(places(), W, H, 1, 600, 600, false);
  for (const TouchOverride& o : touchOverrides()) EXPECT_FALSE(o.set);
  editDown(places(), W, H, 1, 240 + 160, 720);
  EXPECT_EQ(editSelection(), 0);
}

TEST_F(TouchArrange, ALeavingFingerASecondFingerAndACancelDoNothing) {
  const Place a = places()[3];
  editDown(places(), W, H, 1, a.x, a.y);
  editUp(places(), W, H, 1, a.x, a.y, false);
  // BIGGER pressed, then the finger slides off before it is lifted.
  const Rect big = toolButton(W, H, kToolBigger);
  editDown(places(), W, H, 2, big.x + 10, big.y + 10);
  EXPECT_EQ(editDrag().tool, kToolBigger);
  // A second finger meanwhile is ignored.
  editDown(places(), W, H, 3, a.x, a.y);
  EXPECT_EQ(editDrag().finger, 2u);
  editUp(places(), W, H, 2, big.x - 30, big.y + 10, false);
  EXPECT_FALSE(touchOverrides()[3].set);
  // A cancelled DONE does not finish.
  const Rect done = toolButton(W, H, kToolDone);
  editDown(places(), W, H, 4, done.x + 5, done.y + 5);
  EXPECT_FALSE(editUp(places(), W, H, 4, done.x + 5, done.y + 5, true));
  EXPECT_FALSE(editDrag().active);
  // RESET ALL forgets every change and the selection.
  touchOverridesToEdit()[7] = {true, 0.1f, 0.1f, 2, true};
  tool(kToolReset);
  EXPECT_FALSE(touchOverrides()[7].set);
  EXPECT_EQ(editSelection(), -1);
}

}  // namespace
}  // namespace rt::gfx::touch

namespace rt::gfx::touch {
namespace {

// Arrange mode's drawing in a 1280x960 ImGui frame: the window darkened,
// DONE's cyan outline on the shrunk bar, and a hidden control's red slash.
TEST(TouchArrangeDrawing, TheBarAndTheSlashAreDrawn) {
  menu::state() = menu::State{};  // the menu closed, as arranging needs
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = {W, H};
  unsigned char* px = nullptr;
  int fw = 0, fh = 0;
  io.Fonts->GetTexDataAsRGBA32(&px, &fw, &fh);
  touchOverridesToEdit() = {};
  touchOverridesToEdit()[4] = {true, 0.25f, 0.25f, 1, true};  // B hidden at (320, 240)
  keepLayout(settings::get().touch_layout);
  touchEditStart();
  ImGui::NewFrame();
  touchDraw();
  const ImDrawList* dl = ImGui::GetForegroundDrawList();
  auto colourAt = [&](ImU32 col, f32 x0, f32 y0, f32 x1, f32 y1) {
    int n = 0;
    for (const ImDrawVert& v : dl->VtxBuffer)
      n += v.col == col && v.pos.x >= x0 && v.pos.x <= x1 && v.pos.y >= y0 && v.pos.y <= y1;
    return n;
  };
  EXPECT_GT(colourAt(IM_COL32(0, 0, 0, 140), -1, -1, W + 1, H + 1), 0);
  const Rect done = toolButton(W, H, kToolDone);
  EXPECT_GT(colourAt(IM_COL32(110, 220, 210, 255), done.x - 2, done.y - 2, done.x + done.w + 2, done.y + done.h + 2), 0);
  EXPECT_EQ(colourAt(IM_COL32(110, 220, 210, 255), W + 1, 0, 1e9f, H), 0) << "DONE stays inside the window";
  // The slash from (x - 0.7 r, y - 0.7 r) to (x + 0.7 r, y + 0.7 r), r = 0.07 M = 67.2.
  EXPECT_GT(colourAt(IM_COL32(196, 30, 36, 200), 320 - 50, 240 - 50, 320 + 50, 240 + 50), 0);
  ImGui::EndFrame();
  EXPECT_TRUE(touchEditing());
  editEnd();
  ImGui::DestroyContext();
  touchOverridesToEdit() = {};
  keepLayout("\x01");
  menu::state() = menu::State{};
}

}  // namespace
}  // namespace rt::gfx::touch
