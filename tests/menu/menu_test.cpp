// The menu on a real ImGui context without a device: navigation timing and
// wrap-around, the inert first frame, B in the game and in the launcher,
// percent steps, cut labels, the masked text row and Escape, the toast's
// time, pop-ups three at a time, the gain, and display hand-over only on
// change.
#include "menu/menu.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "bridge_support.h"
#include "child.h"
#include "game/flags_internal.h"
#include "gfx/bridge.h"
#include "menu/display.h"
#include "menu/menu_internal.h"
#include "online/ra/ra.h"
#include "platform/sdl/events.h"
#include "platform/sdl/input/gamepad.h"
#include "runtime/base/timebase.h"
#include "runtime/hw/gfx_calls.h"
#include "runtime/settings/settings.h"

namespace rt::gfx {
void menuDraw();
bool popupShowing();
void menuImGuiInit(const void*);
void hudFrameEnd(bool worldShown);
void menuEvent(const void* sdlEvent);
}  // namespace rt::gfx

// The host audio output, as the menu sees it.
namespace rt::audio {
// Keeps the gains in call order, so a test can check the last one handed over. SetUp clears it.
std::vector<float> g_gains;
void setGain(float gain) { g_gains.push_back(gain); }
void setSpeakers(int) {}
int outputChannels() { return 2; }
}  // namespace rt::audio

// The retrace rate the display hand-over resets.
namespace rt {
void viSetRate(int) {}
}  // namespace rt

namespace {

using namespace rt::gfx::menu;
using rt::u64;
namespace g = rt::gfx;

// Starts above zero and is not reset between tests, so time runs on across the whole program.
// Tests should rely on differences in time, not on absolute values.
u64 g_tb = 1'000'000'000;
u64 fakeClock() { return g_tb; }
void advance(double seconds) { g_tb += u64(seconds * double(rt::kTbHz)); }

PadReading g_pads;
PadReading fakePads() { return g_pads; }

std::vector<float> g_aspects;
int g_letterbox = 0, g_bars = 0;
int g_w = 1280, g_h = 960;
void noop1f(float) {}
void noopI(int32_t) {}
void noopU(uint32_t) {}
void noopB8(uint8_t) {}
// The entry count from the latest hand-over, not the number of calls.
uint32_t g_widened = 0;
void widened(const float*, uint32_t n) { g_widened = n; }
void aspect(float a) { g_aspects.push_back(a); }
void letterbox(uint8_t) { ++g_letterbox; }
void bars(uint8_t) { ++g_bars; }
bool windowSize(int* w, int* h) {
  *w = g_w;
  *h = g_h;
  return true;
}
void noFullscreen(bool) {}
void noRate(int) {}
// Filled by position, so the order must match DisplaySetters. Several entries share a signature:
// swapping letterbox with a noopB8 would still compile, and the counts would then come from the
// wrong setter.
const DisplaySetters kFake = {noop1f, aspect, noopI, noopU,   noop1f,     letterbox,    noopB8, noopI,
                              noopB8, noopB8, bars,  widened, windowSize, noFullscreen, noRate};

// Drives the overlay without a renderer: the clock, pad and display setters are fakes, and what
// the menu does is read back from state(), the settings and the recorded calls.
class Menu : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::tbSetSource(fakeClock);
    setDisplaySetters(&kFake);
    setPadReader(fakePads);
    g_pads = {};
    g_aspects.clear();
    rt::audio::g_gains.clear();
    state() = State{};
    rt::settings::get() = rt::settings::Settings{};
    rt::ra::popups().clear();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from loading or writing a layout file, which would carry window state from one
    // run to the next.
    io.IniFilename = nullptr;
    io.DisplaySize = {1280, 960};
    g::menuImGuiInit(nullptr);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    // Called for its side effect: it builds the font atlas, which NewFrame requires. No texture is
    // uploaded, so the pixels and the size go unused.
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  }
  void TearDown() override {
    ImGui::DestroyContext();
    setPadReader(nullptr);
    setDisplaySetters(nullptr);
    rt::tbSetSource(nullptr);
  }
  // One frame of the overlay, `dt` seconds after the last.
  void frame(double dt = 1.0 / 60) {
    // The fake clock and ImGui's DeltaTime move by the same amount, and before drawing, so this
    // frame already sees the time `dt` later.
    advance(dt);
    ImGui::GetIO().DeltaTime = float(dt);
    ImGui::NewFrame();
    g::menuDraw();
    ImGui::Render();
  }
  // The section is written after setOpen, so the test's choice stands whatever setOpen selects.
  void open(int section) {
    setOpen(true);
    state().section = section;
  }
  int row() { return state().rowSel[state().section]; }
};

// The arguments are the key's memory, whether it is held, whether it repeats, and the time in
// seconds. A press at 10.0 fires at once, next at 10.0 + 0.40, then at 10.40 + 0.09 = 10.49.
// `fresh` tells the press itself from a repeat.
TEST(MenuRules, RepeatAfterFourTenthsThenEveryNinetyMs) {
  State::NavKey k;
  bool fresh = false;
  EXPECT_TRUE(navFire(k, true, true, 10.0, &fresh));
  EXPECT_TRUE(fresh);
  EXPECT_FALSE(navFire(k, true, true, 10.39, &fresh));
  EXPECT_TRUE(navFire(k, true, true, 10.40, &fresh));
  EXPECT_FALSE(fresh);
  EXPECT_FALSE(navFire(k, true, true, 10.48, &fresh));
  EXPECT_TRUE(navFire(k, true, true, 10.49, &fresh));
  // Held accept acts once.
  State::NavKey a;
  EXPECT_TRUE(navFire(a, true, false, 0, &fresh));
  EXPECT_FALSE(navFire(a, true, false, 5, &fresh));
  // The release fires nothing but has to be seen: it rearms the key, so the press at 5.2 counts as
  // new.
  EXPECT_FALSE(navFire(a, false, false, 5.1, &fresh));
  EXPECT_TRUE(navFire(a, true, false, 5.2, &fresh));
}

// A step goes to the next multiple of 5 in its direction rather than adding 5: 97 goes up to 100
// and down to 95, while 95, already a multiple, goes down to 90. The range's ends hold.
TEST(MenuRules, PercentSteps) {
  struct Case {
    int value, dir, want;
  } cases[] = {{97, 1, 100}, {97, -1, 95}, {0, -1, 0}, {3, 1, 5}, {100, 1, 100}, {95, -1, 90}, {5, 1, 10}};
  for (const Case& c : cases) EXPECT_EQ(percentStep(c.value, 5, 0, 100, c.dir), c.want) << c.value << " " << c.dir;
  EXPECT_EQ(percentStep(198, 5, 0, 200, 1), 200);
}

// Makes each character one unit wide, so the limits below are plain character counts with the
// three dots included.
float byChars(const std::string& t, void*) { return float(t.size()); }

TEST(MenuRules, CutLabelsEndInDotsWithoutCommaOrSpace) {
  EXPECT_EQ(cutLabel("Short", 10, byChars, nullptr), "Short");
  // Ten units less three for the dots leave "Alpha, ", whose space and comma are then dropped.
  EXPECT_EQ(cutLabel("Alpha, beta gamma", 10, byChars, nullptr), "Alpha...");
  EXPECT_EQ(cutLabel("Alpha  beta", 9, byChars, nullptr), "Alpha...");
  // The end is kept here: 12 - 3 leaves the last nine characters, "drith.iso".
  EXPECT_EQ(cutTail("/home/player/discs/caldrith.iso", 12, byChars, nullptr), "...drith.iso");
}

// 50 % gives 0.5 x 0.5 = 0.25. Without focus the gain is 0 unless the last argument is set, and a
// volume above 100 counts as 100.
TEST(MenuRules, GainIsTheSquareOfTheVolumeWhileFocused) {
  EXPECT_FLOAT_EQ(volumeGain(50, true, false), 0.25f);
  EXPECT_FLOAT_EQ(volumeGain(50, false, false), 0.0f);
  EXPECT_FLOAT_EQ(volumeGain(50, false, true), 0.25f);
  EXPECT_FLOAT_EQ(volumeGain(140, true, false), 1.0f);
}

TEST_F(Menu, VolumeReachesTheGainEveryFrame) {
  rt::settings::get().volume = 50;
  frame();
  ASSERT_FALSE(rt::audio::g_gains.empty());
  EXPECT_FLOAT_EQ(rt::audio::g_gains.back(), 0.25f);
}

TEST_F(Menu, HeldDownMovesOnceThenRepeats) {
  open(1);
  frame();  // inert first frame; learns the row count
  const int rows = state().rowCount[1];
  // Enough rows that the three moves below cannot reach the wrap-around.
  ASSERT_GT(rows, 10);
  g_pads.held[kDown] = true;
  g_pads.any = true;
  frame();
  EXPECT_EQ(row(), 1);
  for (int i = 0; i < 22; ++i) frame();  // 0.3667 s after the press
  EXPECT_EQ(row(), 1);
  frame(0.04);  // 0.4067 s
  EXPECT_EQ(row(), 2);
  // 0.4567 s: too early whether the 90 ms run from 0.40 s or from the frame that fired at 0.4067
  // s. The next frame, at 0.5067 s, is past both.
  frame(0.05);
  EXPECT_EQ(row(), 2);
  frame(0.05);  // past 0.49 s
  EXPECT_EQ(row(), 3);
}

TEST_F(Menu, DownOnTheLastRowWrapsToTheTop) {
  open(2);
  frame();
  const int rows = state().rowCount[2];
  ASSERT_EQ(rows, 3);
  state().rowSel[2] = rows - 1;
  g_pads.held[kDown] = true;
  frame();
  EXPECT_EQ(row(), 0);
}

TEST_F(Menu, ThePressThatOpenedTheMenuDoesNotActInIt) {
  g_pads.held[kBack] = true;
  open(1);
  frame();
  EXPECT_TRUE(state().open) << "B held on the opening frame";
  // B has to be seen released for one frame, or holding it again would not be a new press.
  g_pads = {};
  frame();
  g_pads.held[kBack] = true;
  frame();
  EXPECT_FALSE(state().open) << "B in the game closes the menu";
}

TEST_F(Menu, BOnAMainPageInTheLauncherDoesNothing) {
  state().launcher = true;
  open(1);
  // Uses up the inert first frame. Without it B would be ignored for that reason, and the test
  // would pass whatever the launcher flag did.
  frame();
  g_pads.held[kBack] = true;
  frame();
  EXPECT_TRUE(state().open);
}

TEST_F(Menu, PercentRowStepsFromTheNavigation) {
  rt::settings::get().volume = 97;
  // The volume is this page's first row, which a fresh State has selected.
  open(2);
  frame();
  g_pads.held[kRight] = true;
  frame();
  EXPECT_EQ(rt::settings::get().volume, 100);
  g_pads = {};
  frame();
  g_pads.held[kLeft] = true;
  frame();
  EXPECT_EQ(rt::settings::get().volume, 95);
}

TEST_F(Menu, MaskedRowAndEscapeLeaveTheValue) {
  open(5);
  frame();
  // Achievements, browser sign-in, user name, password.
  state().rowSel[5] = 3;
  state().raPassword = "secret";
  frame();
  g_pads.held[kAccept] = true;
  frame();
  g_pads = {};
  ASSERT_TRUE(state().textEditing);
  // ImGui drops queued characters at the end of a frame, so the field must be active before any
  // are added.
  for (int i = 0; i < 3; ++i) frame();
  ImGui::GetIO().AddInputCharactersUTF8("typed");
  frame();
  ImGui::GetIO().KeysDown[41] = true;  // Escape
  frame();
  ImGui::GetIO().KeysDown[41] = false;
  frame();
  EXPECT_FALSE(state().textEditing);
  EXPECT_EQ(state().raPassword, "secret");
  // The whole buffer is checked, not just its first byte: a shortened string could still leave
  // password characters behind the terminator.
  for (char c : state().editBuf) ASSERT_EQ(c, 0);
}

TEST_F(Menu, AShortToastStaysOneSecond) {
  // 0.3 s is raised to the one-second minimum: the frames fall 0.5, 0.95 and 1.05 s after this
  // call.
  g::toast("SAVED", 0.3);
  frame(0.5);
  EXPECT_EQ(state().toast, "SAVED");
  frame(0.45);
  EXPECT_EQ(state().toast, "SAVED");
  frame(0.1);
  EXPECT_EQ(state().toast, "");
  g::toast("ONE", 3);
  frame(1);
  g::toast("TWO", 1);
  frame(0.9);
  EXPECT_EQ(state().toast, "TWO") << "the second replaces the first and restarts the time";
}

TEST_F(Menu, FourPopupsShowThreeAtOnce) {
  // A negative shownAt means not yet shown; the frame that first draws a pop-up stores its time
  // there.
  for (int i = 0; i < 4; ++i) rt::ra::popups().push_back({"UNLOCKED", "line " + std::to_string(i), "", -1});
  frame();
  auto& list = rt::ra::popups();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_GE(list[0].shownAt, 0);
  EXPECT_GE(list[2].shownAt, 0);
  EXPECT_LT(list[3].shownAt, 0);
  // The expired three still take up this frame's three places, so the fourth starts its own time
  // one frame later.
  frame(5.1);
  EXPECT_EQ(list.size(), 1u) << "three expired, erased as the frame's three steps";
  EXPECT_LT(list[0].shownAt, 0);
  frame();
  EXPECT_GE(list[0].shownAt, 0);
}

// A pop-up asks the bridge to hold the picture while it waits or shows, and
// only where the overlay can draw it (and so age it away).
TEST_F(Menu, APopupHoldsThePictureUntilItsTimeIsUp) {
  EXPECT_FALSE(g::popupShowing());
  rt::ra::popups().push_back({"UNLOCKED", "line", "", -1});
  EXPECT_TRUE(g::popupShowing()) << "waiting for its first picture";
  ImGuiContext* context = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(nullptr);
  EXPECT_FALSE(g::popupShowing()) << "no overlay draws it: nothing to hold the picture for";
  ImGui::SetCurrentContext(context);
  // The five seconds start at this frame, not at the push: the next two fall 4.9 and 5.1 s after
  // it.
  frame();
  frame(4.9);
  EXPECT_TRUE(g::popupShowing());
  frame(0.2);
  EXPECT_FALSE(g::popupShowing());
}

TEST_F(Menu, DisplayAspectIsHandedOverOnlyOnChange) {
  rt::settings::get().aspect = rt::settings::Aspect::Window;
  g_w = 3840;
  g_h = 720;
  applyDisplayAspect();
  applyDisplayAspect();
  ASSERT_EQ(g_aspects.size(), 1u);
  EXPECT_EQ(g_aspects[0], -1.0f);
  // 4000 / 720 is about 5.56, wider than 48:9 (5.33), so the limit is handed over. 3840 / 720 is
  // exactly 48:9 and still gives -1.
  g_w = 4000;
  applyDisplayAspect();
  ASSERT_EQ(g_aspects.size(), 2u);
  EXPECT_FLOAT_EQ(g_aspects[1], 16.0f / 3.0f);
  EXPECT_FLOAT_EQ(displayAspectFor(rt::settings::Aspect::A48_9, 100, 100), 16.0f / 3.0f);
  EXPECT_FLOAT_EQ(displayAspectFor(rt::settings::Aspect::A16_9, 100, 100), 16.0f / 9.0f);
}

// At 4:3 the fill starts at 408 lines; at 16:9 a picture of 240 lines already has it.
TEST_F(Menu, LetterboxFillFollowsTheLineCount) {
  EXPECT_FALSE(letterboxFillFor(rt::settings::Aspect::A4_3, 407));
  EXPECT_TRUE(letterboxFillFor(rt::settings::Aspect::A4_3, 408));
  EXPECT_TRUE(letterboxFillFor(rt::settings::Aspect::A16_9, 240));
}

TEST_F(Menu, NoLetterboxIsHandedOnTheFirstFrameEndThenOnChange) {
  // SetUp does not clear this counter. The first frame end hands the value over even though it is
  // still the default.
  g_bars = 0;
  g::hudFrameEnd(false);
  g::hudFrameEnd(false);
  EXPECT_EQ(g_bars, 1);
  rt::settings::get().no_letterbox = true;
  g::hudFrameEnd(false);
  EXPECT_EQ(g_bars, 2);
}

TEST_F(Menu, WidenedAspectsCloseTogetherAreOne) {
  g::noteWidenedAspect(1.77778f);
  // Only 0.0002 from the first, so it adds no entry. The list holds eight at most, however many
  // distinct aspects follow.
  g::noteWidenedAspect(1.7780f);
  EXPECT_EQ(g_widened, 1u);
  g::noteWidenedAspect(2.0f);
  EXPECT_EQ(g_widened, 2u);
  for (int i = 0; i < 20; ++i) g::noteWidenedAspect(3.0f + float(i));
  EXPECT_EQ(g_widened, 8u) << "the oldest is overwritten";
}

TEST_F(Menu, BackAloneIsTheRadioInPlayWithTheKvr2Layout) {
  // Back pressed and let go alone; the menu's own rules, not an automated
  // run's.
  qvtest::setEnv("J5_HOTKEY_TEST", "1");
  auto back = [] {
    for (auto type : {sdl3::EVENT_GAMEPAD_BUTTON_DOWN, sdl3::EVENT_GAMEPAD_BUTTON_UP}) {
      sdl3::Event e{};
      e.type = type;
      e.gbutton.type = type;
      e.gbutton.button = sdl3::GAMEPAD_BUTTON_BACK;
      e.gbutton.down = type == sdl3::EVENT_GAMEPAD_BUTTON_DOWN;
      g::menuEvent(&e);
    }
  };
  // With layout 0 in play, Back stays with the game and leaves a line on stderr; otherwise it
  // opens the menu. Each case checks both signs, as exactly one must appear.
  struct Case {
    bool inPlay;
    int layout;
    bool opens;
  } cases[] = {{true, 0, false}, {false, 0, true}, {true, 1, true}};
  for (const Case& c : cases) {
    // The case before may have left the menu open, which would change what Back does.
    state() = State{};
    rt::s_inPlay = c.inPlay;
    rt::settings::get().button_layout = c.layout;
    testing::internal::CaptureStderr();
    back();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(state().open, c.opens) << c.inPlay << " " << c.layout;
    EXPECT_EQ(err.find("controller Back: the tallcom") != std::string::npos, !c.opens) << err;
  }
  // Neither this flag nor the environment variable is reset by SetUp, so later tests would inherit
  // them.
  rt::s_inPlay = false;
  qvtest::setEnv("J5_HOTKEY_TEST", nullptr);
}

}  // namespace

namespace {

// The menu's backdrop: a run of eight 64x64 CMPR tiles drawn in an
// orthographic projection at 16:9; the draws of it that reach zezedo. The
// switch drops the tiles it knew, so each call starts a new run.
size_t backdropDraws() {
  using namespace bt;
  auto f = [](float v) { return std::bit_cast<rt::u32>(v); };
  // 0.003125 is 2 / 640 and 0.0041666669 is 2 / 480: the projection spans 640 by 480 units. The
  // final 1 marks it as orthographic.
  send(xf(0x1020, {f(0.003125f), f(-1), f(-0.0041666669f), f(1), 0, f(-1), 1}));
  send(cp(0x60, 1));
  send(bp(0x00, 1));
  // The result is dropped on purpose: it takes the set-up out of the stream, so the one read below
  // starts with the tiles.
  stream();
  const Bytes draw = drawCmd(0x80, 4, 0);
  for (rt::u32 i = 0; i < 8; ++i) {
    send(bp(0x88, 14u << 20 | 63 | 63 << 10));
    // A 64x64 CMPR tile has 4 bits a texel, 0x800 bytes, so the tiles lie back to back. The
    // register takes the address in units of 32 bytes.
    send(bp(0x94, (0x00400000 + 0x800 * i) / 32));
    send(draw);
  }
  const Bytes got = stream();
  size_t n = 0;
  // Searches for the draw's own bytes, so a copied tile counts when its draw is byte for byte the
  // same.
  for (auto it = got.begin(); (it = std::search(it, got.end(), draw.begin(), draw.end())) != got.end(); ++it) ++n;
  return n;
}

TEST_F(Menu, FillMenuBackgroundsTurnsTheTilingOnAndOff) {
  // The static makes the FIFO and memory set-up run once per process, even if the test is
  // repeated.
  static const bool once = [] {
    zezedo::gx::fifo::init(zezedo::gx::fifo::ProcessingMode::DrainOnly);
    return rt::memInit();
  }();
  ASSERT_TRUE(once);
  g::resetBridge();
  // Starts reading at the FIFO's present end, so earlier bytes are not counted.
  bt::g_mark = zezedo::gx::fifo::get_buffer_size();
  rt::settings::get().aspect = rt::settings::Aspect::A16_9;
  g::setMenuTiling(rt::settings::get().tile_menus);
  ASSERT_TRUE(rt::settings::get().tile_menus);
  open(1);
  frame();
  // The display page: Fullscreen, resolution, multisampling, anisotropy,
  // aspect, HUD at screen edges, then this row.
  state().rowSel[1] = 6;
  // The row starts switched on, so the first press turns it off and the second on again. The frame
  // with the pad released makes the second accept a new press.
  const bool wants[] = {false, true};
  for (bool want : wants) {
    g_pads.held[kAccept] = true;
    frame();
    g_pads = {};
    frame();
    ASSERT_EQ(rt::settings::get().tile_menus, want);
    EXPECT_EQ(g::menuTiling(), want);
    // Off: the eight tiles alone; on: the last one's run copied to each side.
    EXPECT_EQ(backdropDraws(), want ? 10u : 8u);
  }
  // The tiling switch lives in the bridge, outside the settings that SetUp resets, so it is put
  // back by hand.
  g::setMenuTiling(false);
  rt::settings::get().aspect = rt::settings::Aspect::A4_3;
}

}  // namespace
