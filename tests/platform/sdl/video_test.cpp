// Windows and their events on SDL2's X11 driver, under an Xvfb of the
// test's own.
#include "platform/sdl/sdl2.h"
// (SDL2 first: see sdl2.h)
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sdl/events.h"
#include "platform/sdl/init.h"
#include "platform/sdl/video.h"
#include "xvfb.h"

namespace {

using namespace sdl3;

// One X server serves the whole suite, while the video subsystem is started and stopped around
// each test.
class Video : public ::testing::Test {
 protected:
  // Runs once before the first test; starting a server for each test would cost far more.
  static void SetUpTestSuite() { s_x = new qvtest::Xvfb("1024x768x24"); }
  static void TearDownTestSuite() {
    delete s_x;
    s_x = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(s_x->display().empty()) << "Xvfb did not start";
    // The display and driver have to be in the environment before InitSubSystem, which is when
    // SDL2 chooses them.
    setenv("DISPLAY", s_x->display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(InitSubSystem(INIT_VIDEO)) << GetError();
    // Throws away whatever startup queued, so that tests count only their own events.
    drain();
  }
  void TearDown() override { QuitSubSystem(INIT_VIDEO); }
  // Polls until the queue is empty and returns the events in order. It does not wait for later
  // ones.
  static std::vector<Event> drain() {
    std::vector<Event> out;
    Event e;
    while (PollEvent(&e)) out.push_back(e);
    return out;
  }
  static qvtest::Xvfb* s_x;
};
qvtest::Xvfb* Video::s_x = nullptr;

int g_cleanups = 0;
void count_cleanup(void*, void*) { ++g_cleanups; }

// Creates a window from a property set, then checks that the window's own set is destroyed
// together with it.
TEST_F(Video, PropertiesMakeTheWindowAndItsSetGoesWithIt) {
  const PropertiesID props = CreateProperties();
  SetStringProperty(props, PROP_WINDOW_CREATE_TITLE_STRING, "props");
  SetNumberProperty(props, PROP_WINDOW_CREATE_X_NUMBER, 10);
  SetNumberProperty(props, PROP_WINDOW_CREATE_Y_NUMBER, 20);
  SetNumberProperty(props, PROP_WINDOW_CREATE_WIDTH_NUMBER, 320);
  SetNumberProperty(props, PROP_WINDOW_CREATE_HEIGHT_NUMBER, 200);
  // The flags travel as a number property, hence the cast. OpenGL comes through its own boolean
  // below, and the window must show both sources combined.
  SetNumberProperty(props, PROP_WINDOW_CREATE_FLAGS_NUMBER, Sint64(WINDOW_HIDDEN | WINDOW_RESIZABLE));
  SetBooleanProperty(props, PROP_WINDOW_CREATE_OPENGL_BOOLEAN, true);
  Window* w = CreateWindowWithProperties(props);
  // Released before the window is checked, so the set goes even when creation failed; the window
  // no longer needs it.
  DestroyProperties(props);
  ASSERT_NE(w, nullptr) << GetError();
  const WindowFlags flags = GetWindowFlags(w);
  EXPECT_TRUE(flags & WINDOW_HIDDEN);
  EXPECT_TRUE(flags & WINDOW_RESIZABLE);
  EXPECT_TRUE(flags & WINDOW_OPENGL);
  EXPECT_FALSE(flags & WINDOW_FULLSCREEN);
  EXPECT_STREQ(GetWindowTitle(w), "props");
  int width = 0, height = 0;
  GetWindowSize(w, &width, &height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);
  EXPECT_EQ(GetWindowFromID(GetWindowID(w)), w);
  EXPECT_EQ(GetWindowPixelDensity(w), 1.0f);

  const PropertiesID own = GetWindowProperties(w);
  ASSERT_NE(own, 0u);
  // Asking twice gives the same set, so a value stored in it stays with the window.
  EXPECT_EQ(GetWindowProperties(w), own);
  g_cleanups = 0;
  // The cleanup callback serves as the witness: it can run only when the window's set goes.
  ASSERT_TRUE(SetPointerPropertyWithCleanup(own, "test.value", &g_cleanups, count_cleanup, nullptr));
  DestroyWindow(w);
  EXPECT_EQ(g_cleanups, 1);
}

TEST_F(Video, SdlTwoResizesBecomeResizedThenPixelSizeChanged) {
  Window* w = CreateWindow("resize", 300, 200, WINDOW_RESIZABLE);
  ASSERT_NE(w, nullptr) << GetError();
  // Events from creating the window must not be mistaken for the resize below.
  drain();
  ASSERT_TRUE(SetWindowSize(w, 400, 250));
  std::vector<Event> seen;
  // The X server answers in its own time, so this polls up to 300 times, 10 ms apart, about 3
  // seconds, and stops as soon as the pixel-size event is in.
  for (int i = 0; i < 300; ++i) {
    for (const Event& e : drain()) seen.push_back(e);
    bool done = false;
    for (const Event& e : seen) done |= e.type == EVENT_WINDOW_PIXEL_SIZE_CHANGED;
    if (done) break;
    SDL_Delay(10);
  }
  // seen.size() stands for "not found"; the extra test in the loop keeps the first match only.
  size_t resized = seen.size(), pixels = seen.size();
  for (size_t i = 0; i < seen.size(); ++i) {
    if (seen[i].type == EVENT_WINDOW_RESIZED && resized == seen.size()) resized = i;
    if (seen[i].type == EVENT_WINDOW_PIXEL_SIZE_CHANGED && pixels == seen.size()) pixels = i;
  }
  ASSERT_LT(pixels, seen.size()) << "no pixel-size change";
  // This also catches a missing RESIZED event, since its index would then be seen.size(), which is
  // above `pixels`.
  ASSERT_LT(resized, pixels);
  EXPECT_EQ(seen[resized].window.data1, 400);
  EXPECT_EQ(seen[pixels].window.data1, 400);
  EXPECT_EQ(seen[pixels].window.data2, 250);
  EXPECT_EQ(seen[pixels].window.windowID, GetWindowID(w));
  DestroyWindow(w);
}

// Types in the order the watch saw them; global because the watch is a plain function.
std::vector<Uint32> g_watched;
bool watch(void*, Event* e) {
  g_watched.push_back(e->type);
  return true;
}

// Pushes one event through the layer and one straight into SDL2, and expects the watch to see both
// in the layer's terms.
TEST_F(Video, WatchesSeeEventsAsTheyAreQueued) {
  g_watched.clear();
  ASSERT_TRUE(AddEventWatch(watch, nullptr));
  Event e{};
  e.window.type = EVENT_WINDOW_MINIMIZED;
  ASSERT_TRUE(PushEvent(&e));
  EXPECT_EQ(g_watched, (std::vector<Uint32>{EVENT_WINDOW_MINIMIZED})) << "before anyone polls";
  // SDL2's own events on their way in.
  SDL_Event removed{};
  // Pushed in SDL2's own form, so it must be translated on the way to both the watch and the poll.
  removed.cdevice.type = SDL_CONTROLLERDEVICEREMOVED;
  removed.cdevice.which = 42;
  ASSERT_EQ(SDL_PushEvent(&removed), 1);
  // Both events are still queued: watching did not take them out. The minimise event is first, the
  // removal second.
  const auto events = drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].type, Uint32(EVENT_GAMEPAD_REMOVED));
  EXPECT_EQ(events[1].gdevice.which, 43u) << "SDL2's instance 42 is the layer's 43";
  EXPECT_EQ(g_watched, (std::vector<Uint32>{EVENT_WINDOW_MINIMIZED, EVENT_GAMEPAD_REMOVED}));
  RemoveEventWatch(watch, nullptr);
  ASSERT_TRUE(PushEvent(&e));
  // The third push reaches the queue but not the removed watch, so the count stays at 2.
  EXPECT_EQ(g_watched.size(), 2u);
  drain();
}

}  // namespace
