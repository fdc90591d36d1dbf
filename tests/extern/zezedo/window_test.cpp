// The event pump on a real SDL window under Xvfb: events pushed through
// the SDL layer and focus moved by the X server.
#include "platform/sdl/sdl2.h"
// (SDL2 first: see sdl2.h)
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/sdl/events.h"
#include "platform/sdl/video.h"
#include "shell_fixture.h"
#include "zezedo/lib/gfx/present/present.hpp"
#include "zezedo/lib/host/time.hpp"
#include "zezedo/lib/shell/window.hpp"

namespace {

using shelltest::Shell;
using zezedo::time::internal::pause_mask;
using zezedo::time::internal::PauseReason;

// Pushes events into SDL, or moves the real X focus, then checks which events the shell's update()
// hands out and in what order. SetUp starts the shell and drains the start-up events, so a test
// sees what it caused itself. Pause state is read from the shared pause mask and from is_paused(),
// separately from the events, because the mask can change before the event is delivered. A paused
// pump needs a wake-up event before update().
class Pump : public Shell {
 protected:
  void SetUp() override {
    Shell::SetUp();
    window_ = start(params()).window;
    ASSERT_NE(window_, nullptr);
    // Takes the events of the start itself out of the queue, since several tests compare the whole
    // event list.
    update();
  }
  void push_window(sdl3::EventType type, sdl3::WindowID id = 0) {
    sdl3::Event e{};
    e.window.type = type;
    // An id of 0 stands for the fixture's own window; the tests pass 999 for a window that is not
    // ours.
    e.window.windowID = id ? id : sdl3::GetWindowID(window_);
    ASSERT_TRUE(sdl3::PushEvent(&e));
  }
  // Gives a paused pump something to wake for.
  void wake() { zezedo::window::push_custom_event(zezedo::window::CustomEvent::SurfaceWakeUp); }
  static int count(const std::vector<ZezedoEvent>& events, uint32_t type) {
    return int(std::count_if(events.begin(), events.end(), [&](const ZezedoEvent& e) { return e.type == type; }));
  }
  // Pumps until the X server's focus reaches the window, or gives up.
  template <typename Done>
  std::vector<ZezedoEvent> pump_until(Done done) {
    std::vector<ZezedoEvent> all;
    // Up to 300 rounds with 10 ms between them, so at least three seconds before giving up. The
    // caller has to test the condition again, as nothing here reports a time-out.
    for (int i = 0; i < 300 && !done(); ++i) {
      wake();
      auto events = update();
      all.insert(all.end(), events.begin(), events.end());
      SDL_Delay(10);
    }
    // The condition can come true before the matching event has left update(), so one more round
    // collects it.
    wake();
    auto events = update();
    all.insert(all.end(), events.begin(), events.end());
    return all;
  }
  bool focused(sdl3::Window* w) { return sdl3::GetWindowFlags(w) & sdl3::WINDOW_INPUT_FOCUS; }

  sdl3::Window* window_ = nullptr;
};

TEST_F(Pump, LosingFocusPausesOnceAndRegainingItUnpauses) {
  zezedo_set_pause_on_focus_lost(true);
  SDL_Window* ours = SDL_GetWindowFromID(sdl3::GetWindowID(window_));
  // The window must hold the focus first, or there would be no loss of focus to observe later.
  SDL_SetWindowInputFocus(ours);
  auto events = pump_until([&] { return focused(window_); });
  ASSERT_TRUE(focused(window_)) << "the X server never focused the window";
  EXPECT_EQ(count(events, ZEZEDO_EVENT_PAUSED), 0);

  SDL_Window* other = SDL_CreateWindow("other", 700, 0, 200, 200, SDL_WINDOW_SHOWN);
  ASSERT_NE(other, nullptr);
  SDL_SetWindowInputFocus(other);
  // Waits for both the window flag and the pump's own pause state, since the flag alone does not
  // show that the pause took effect.
  events = pump_until([&] { return !focused(window_) && zezedo::window::is_paused(); });
  EXPECT_EQ(count(events, ZEZEDO_EVENT_PAUSED), 1);
  EXPECT_EQ(count(events, ZEZEDO_EVENT_UNPAUSED), 0);
  EXPECT_TRUE(pause_mask() & PauseReason::WindowPaused);
  EXPECT_FALSE(zezedo::window::prepare_frame());
  wake();
  EXPECT_EQ(count(update(), ZEZEDO_EVENT_PAUSED), 0) << "delivered once";

  SDL_SetWindowInputFocus(ours);
  events = pump_until([&] { return focused(window_) && !zezedo::window::is_paused(); });
  EXPECT_EQ(count(events, ZEZEDO_EVENT_UNPAUSED), 1);
  EXPECT_FALSE(pause_mask() & PauseReason::WindowPaused);
  SDL_DestroyWindow(other);
}

TEST_F(Pump, MinimisingPausesEvenWithoutPauseOnFocusLost) {
  // With this setting off, the pause below can only come from minimising.
  ASSERT_FALSE(zezedo::g_config.pauseOnFocusLost);
  push_window(sdl3::EVENT_WINDOW_MINIMIZED);
  EXPECT_TRUE(pause_mask() & PauseReason::Minimized) << "set as the event is pushed";
  auto events = update();
  EXPECT_EQ(count(events, ZEZEDO_EVENT_PAUSED), 1);
  EXPECT_FALSE(zezedo::window::prepare_frame());
  // The Null device shows the window through an SDL renderer: no target
  // surface to release (the present tests cover the GL window's).
  EXPECT_EQ(zezedo::gfx::xfb_target(), 0u);
  EXPECT_FALSE(zezedo_begin_frame());

  push_window(sdl3::EVENT_WINDOW_RESTORED);
  EXPECT_FALSE(pause_mask() & PauseReason::Minimized);
  events = update();
  EXPECT_EQ(count(events, ZEZEDO_EVENT_UNPAUSED), 1);
  // Another window's minimising is not ours.
  push_window(sdl3::EVENT_WINDOW_MINIMIZED, 999);
  EXPECT_FALSE(pause_mask() & PauseReason::Minimized);
  // The event still reaches the game as a plain SDL event, but no pause event goes with it.
  EXPECT_EQ(types(update()), (std::vector<uint32_t>{ZEZEDO_EVENT_SDL}));
}

TEST_F(Pump, ADisplayScaleChangeComesBeforeItsSdlEvent) {
  push_window(sdl3::EVENT_WINDOW_DISPLAY_SCALE_CHANGED);
  const auto events = update();
  ASSERT_EQ(types(events), (std::vector<uint32_t>{ZEZEDO_EVENT_DISPLAY_SCALE_CHANGED, ZEZEDO_EVENT_SDL}));
  EXPECT_EQ(events[1].sdl.type, uint32_t(sdl3::EVENT_WINDOW_DISPLAY_SCALE_CHANGED));
  // The event carries the full window size even though neither size nor scale has changed.
  EXPECT_EQ(events[0].windowSize.width, 1280u);
  EXPECT_EQ(events[0].windowSize.scale, 1.0f);
  for (const auto& l : lines()) EXPECT_EQ(l.message.find("Display scale changed"), std::string::npos) << "first size";

  push_window(sdl3::EVENT_WINDOW_DISPLAY_SCALE_CHANGED, 999);
  EXPECT_EQ(types(update()), (std::vector<uint32_t>{ZEZEDO_EVENT_SDL})) << "another window's";
}

TEST_F(Pump, RealResizesComeThroughSdl2) {
  zezedo::window::set_window_size(800, 600);
  auto events = pump_until([&] {
    int w = 0, h = 0;
    sdl3::GetWindowSizeInPixels(window_, &w, &h);
    return w == 800 && h == 600;
  });
  ASSERT_GE(count(events, ZEZEDO_EVENT_WINDOW_RESIZED), 1);
  // Several resizes may arrive while pumping, so the search runs from the back to find the final
  // one.
  auto last = std::find_if(events.rbegin(), events.rend(),
                           [](const ZezedoEvent& e) { return e.type == ZEZEDO_EVENT_WINDOW_RESIZED; });
  EXPECT_EQ(last->windowSize.nativeFbWidth, 800u);
  EXPECT_EQ(last->windowSize.height, 600u);
  EXPECT_EQ(zezedo_get_window_size().width, 800u);
}

TEST_F(Pump, FrameBufferChangesResizeOnTheNextPump) {
  zezedo::window::notify_frame_buffer_change();
  const auto events = update();
  ASSERT_EQ(types(events), (std::vector<uint32_t>{ZEZEDO_EVENT_WINDOW_RESIZED, ZEZEDO_EVENT_SDL}));
  EXPECT_EQ(events[0].windowSize.width, 1280u);
}

TEST_F(Pump, DropTextsAreCopiesThatLastUntilTheNextUpdate) {
  // A writable array, so that the test can overwrite it after the pump and show that the event
  // holds its own copy.
  char path[] = "/tmp/some disc.iso";
  sdl3::Event e{};
  e.drop.type = sdl3::EVENT_DROP_FILE;
  e.drop.windowID = sdl3::GetWindowID(window_);
  e.drop.data = path;
  ASSERT_TRUE(sdl3::PushEvent(&e));
  // And one that SDL2 itself posts, with SDL2's own string.
  SDL_Event d{};
  d.drop.type = SDL_DROPTEXT;
  // SDL2 expects a drop event's string to come from its own allocator, because whoever receives
  // the event releases it with SDL_free.
  d.drop.file = SDL_strdup("dropped text");
  d.drop.windowID = sdl3::GetWindowID(window_);
  // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
  // value on error, so only 1 will do.
  ASSERT_EQ(SDL_PushEvent(&d), 1);

  const auto events = update();
  ASSERT_EQ(types(events), (std::vector<uint32_t>{ZEZEDO_EVENT_SDL, ZEZEDO_EVENT_SDL}));
  const char* copy = events[0].sdl.drop.data;
  EXPECT_NE(copy, path);
  // Overwrites all but the terminating zero, so path remains a valid string.
  std::memset(path, 'x', sizeof path - 1);
  EXPECT_STREQ(copy, "/tmp/some disc.iso");
  EXPECT_EQ(events[1].sdl.type, uint32_t(sdl3::EVENT_DROP_TEXT));
  EXPECT_STREQ(events[1].sdl.drop.data, "dropped text");
  EXPECT_EQ(events[1].sdl.drop.source, nullptr);
}

TEST_F(Pump, QuitAndCloseRequests) {
  push_window(sdl3::EVENT_WINDOW_CLOSE_REQUESTED);
  sdl3::Event q{};
  q.type = sdl3::EVENT_QUIT;
  ASSERT_TRUE(sdl3::PushEvent(&q));
  // Closing the window and quitting both give a quit event, each placed ahead of the SDL event
  // that caused it.
  EXPECT_EQ(types(update()),
            (std::vector<uint32_t>{ZEZEDO_EVENT_QUIT, ZEZEDO_EVENT_SDL, ZEZEDO_EVENT_QUIT, ZEZEDO_EVENT_SDL}));
}

}  // namespace
