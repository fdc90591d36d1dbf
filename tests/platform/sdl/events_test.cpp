// SDL2 events are pushed in underneath the layer, as SDL2's own device
// detection would post them.
#include "platform/sdl/sdl2.h"
// (SDL2 first: see sdl2.h)
#include <gtest/gtest.h>

#include "child.h"
#include "platform/sdl/audio.h"
#include "platform/sdl/events.h"
#include "platform/sdl/hints.h"
#include "platform/sdl/init.h"
#include "platform/sdl/timer.h"

#include <cstring>

// The D-pad's right in SDL3's numbering, which is SDL2's.
constexpr int GAMEPAD_DPAD_RIGHT_NUMBER = 14;

namespace {

using namespace sdl3;

// Events enter SDL2's queue through SDL_PushEvent and leave through the layer's PollEvent or
// WaitEventTimeout, so a test reads its results in the order it pushed them. Adding a push in the
// middle of a test means adding its poll at the same place.
class Events : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::setEnv("SDL_AUDIODRIVER", "dummy");
    // Starting audio brings up the event subsystem as well, which the pushes and polls need. The
    // dummy driver, chosen before this call, keeps the test free of real sound hardware.
    ASSERT_TRUE(InitSubSystem(INIT_AUDIO)) << GetError();
    // Start-up may already have queued events, such as device additions. Left in place, they would
    // be what a test's first poll returns.
    Event e;
    while (PollEvent(&e)) {
    }
  }
  void TearDown() override { QuitSubSystem(INIT_AUDIO); }
  static void pushSdl2(Uint32 type, Uint32 which, bool capture) {
    SDL_Event e{};
    e.adevice.type = type;
    // The meaning of this number depends on the type: a list index for an addition, an opened
    // device's id for a removal.
    e.adevice.which = which;
    e.adevice.iscapture = capture;
    // SDL_PushEvent returns 1 only when the event was queued; 0 means a filter took it and a
    // negative value is an error. A failed assertion here leaves this helper, not the calling
    // test.
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
};

TEST_F(Events, AudioDevicesGetSdl3NumbersAndIds) {
  static_assert(EVENT_AUDIO_DEVICE_ADDED == 0x1100 && EVENT_AUDIO_DEVICE_REMOVED == 0x1101 &&
                EVENT_AUDIO_DEVICE_FORMAT_CHANGED == 0x1102);
  const AudioSpec streamFormat{AUDIO_S16, 2, 32000};
  AudioStream* s = OpenAudioDeviceStream(AUDIO_DEVICE_DEFAULT_PLAYBACK, &streamFormat, nullptr, nullptr);
  ASSERT_NE(s, nullptr) << GetError();
  const AudioDeviceID open = GetAudioStreamDevice(s);
  int count = 0;
  AudioDeviceID* ids = GetAudioPlaybackDevices(&count);
  ASSERT_EQ(count, 1);
  // Copied out before the array is freed, because the caller owns the list.
  const AudioDeviceID listed = ids[0];
  sdl3::free(ids);

  // SDL2 numbers additions by list index and removals by the opened device.
  pushSdl2(SDL_AUDIODEVICEADDED, 0, false);
  pushSdl2(SDL_AUDIODEVICEREMOVED, Uint32(open), false);
  Event user{};
  // A type obtained by registration must come through with its number and code unchanged, unlike
  // the device events, which are translated.
  user.type = RegisterEvents(1);
  ASSERT_NE(user.type, 0u);
  user.user.code = 7;
  ASSERT_TRUE(PushEvent(&user));

  // Taken after the pushes and before the polls. The one-second margin in the check below lets an
  // event be stamped as late as its poll, while still catching a stamp from a different clock or
  // scale.
  const Uint64 before = GetTicksNS();
  Event e;
  ASSERT_TRUE(PollEvent(&e));
  EXPECT_EQ(e.type, EVENT_AUDIO_DEVICE_ADDED);
  EXPECT_EQ(e.adevice.which, listed);  // the same id as the device list
  EXPECT_FALSE(e.adevice.recording);
  EXPECT_GT(e.common.timestamp, 0u);
  EXPECT_LE(e.common.timestamp, before + NS_PER_SECOND);
  ASSERT_TRUE(PollEvent(&e));
  EXPECT_EQ(e.type, EVENT_AUDIO_DEVICE_REMOVED);
  EXPECT_EQ(e.adevice.which, open);  // the stream's device
  ASSERT_TRUE(PollEvent(&e));
  EXPECT_EQ(e.type, user.type);
  EXPECT_EQ(e.user.code, 7);
  EXPECT_FALSE(PollEvent(&e));
  DestroyAudioStream(s);
}

TEST_F(Events, EventsSdl3DoesNotHaveAreDropped) {
  SDL_Event e{};
  // Pushed ahead of the quit event, so if it were passed on it would come out first and the type
  // check would fail. The short second wait then shows that nothing is left over.
  e.type = SDL_KEYMAPCHANGED;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  e.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  Event out;
  ASSERT_TRUE(WaitEventTimeout(&out, 100));
  EXPECT_EQ(out.type, EVENT_QUIT);
  EXPECT_FALSE(WaitEventTimeout(&out, 5));
}

// Input events in SDL3's layouts: texts kept by the layer, mouse
// positions in floats, instance ids from 1, sensor stamps in ns.
TEST_F(Events, InputEventsGetSdl3Layouts) {
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::strcpy(text.text.text, "hé");
  ASSERT_EQ(SDL_PushEvent(&text), 1);
  SDL_Event ext{};
  ext.type = SDL_TEXTEDITING_EXT;
  // The extended event carries a pointer instead of an inline array, and whoever takes it from
  // SDL2's queue must release it with SDL_free. Hence a heap copy from SDL_strdup rather than a
  // literal.
  ext.editExt.text = SDL_strdup("a long composition, longer than SDL2's event holds");
  ext.editExt.start = 2;
  ext.editExt.length = 3;
  ASSERT_EQ(SDL_PushEvent(&ext), 1);
  SDL_Event button{};
  button.type = SDL_MOUSEBUTTONUP;
  button.button.which = 0;
  button.button.button = 2;
  button.button.state = SDL_RELEASED;
  button.button.x = 5;
  button.button.y = 6;
  ASSERT_EQ(SDL_PushEvent(&button), 1);
  SDL_Event axis{};
  axis.type = SDL_CONTROLLERAXISMOTION;
  // SDL2 counts instances from 0, whereas 0 is no valid id in SDL3, so the layer adds one: 4 is
  // read back as 5, and the button's 0 as 1.
  axis.caxis.which = 4;
  axis.caxis.axis = 5;
  axis.caxis.value = -7;
  ASSERT_EQ(SDL_PushEvent(&axis), 1);
  SDL_Event pad{};
  pad.type = SDL_CONTROLLERBUTTONDOWN;
  pad.cbutton.which = 0;
  pad.cbutton.button = 14;
  pad.cbutton.state = SDL_PRESSED;
  ASSERT_EQ(SDL_PushEvent(&pad), 1);
  SDL_Event finger{};
  finger.type = SDL_FINGERUP;
  finger.tfinger.fingerId = 77;
  finger.tfinger.x = 0.25f;
  finger.tfinger.pressure = 0.5f;
  finger.tfinger.windowID = 3;
  ASSERT_EQ(SDL_PushEvent(&finger), 1);
  SDL_Event sensor{};
  sensor.type = SDL_SENSORUPDATE;
  sensor.sensor.which = 2;
  sensor.sensor.data[5] = 6.5f;
  // Microseconds here, nanoseconds on the way out: 1234 × 1000 = 1,234,000.
  sensor.sensor.timestamp_us = 1234;
  ASSERT_EQ(SDL_PushEvent(&sensor), 1);

  Event e;
  ASSERT_TRUE(PollEvent(&e));
  ASSERT_EQ(e.type, EVENT_TEXT_INPUT);
  // The event holds only a pointer to the text, so it is compared before the next poll.
  const char* kept = e.text.text;
  EXPECT_STREQ(kept, "hé");
  ASSERT_TRUE(PollEvent(&e));
  ASSERT_EQ(e.type, EVENT_TEXT_EDITING);
  EXPECT_STREQ(e.edit.text, "a long composition, longer than SDL2's event holds");
  EXPECT_EQ(e.edit.start, 2);
  EXPECT_EQ(e.edit.length, 3);
  ASSERT_TRUE(PollEvent(&e));
  ASSERT_EQ(e.type, EVENT_MOUSE_BUTTON_UP);
  EXPECT_FALSE(e.button.down);
  EXPECT_EQ(e.button.button, 2);
  EXPECT_EQ(e.button.x, 5.0f);
  ASSERT_TRUE(PollEvent(&e));
  ASSERT_EQ(e.type, EVENT_GAMEPAD_AXIS_MOTION);
  EXPECT_EQ(e.gaxis.which, 5u) << "SDL2's instance 4";
  EXPECT_EQ(e.gaxis.axis, 5);
  EXPECT_EQ(e.gaxis.value, -7);
  ASSERT_TRUE(PollEvent(&e));
  ASSERT_EQ(e.type, EVENT_GAMEPAD_BUTTON_DOWN);
  EXPECT_EQ(e.gbutton.which, 1u) << "SDL2's instance 0";
  EXPECT_EQ(e.gbutton.button, GAMEPAD_DPAD_RIGHT_NUMBER);
  EXPECT_TRUE(e.gbutton.down);
  ASSERT_TRUE(PollEvent(&e));
  ASSERT_EQ(e.type, EVENT_FINGER_UP);
  EXPECT_EQ(e.tfinger.fingerID, 77u);
  EXPECT_EQ(e.tfinger.x, 0.25f);
  EXPECT_EQ(e.tfinger.pressure, 0.5f);
  EXPECT_EQ(e.tfinger.windowID, 3u);
  ASSERT_TRUE(PollEvent(&e));
  ASSERT_EQ(e.type, EVENT_SENSOR_UPDATE);
  EXPECT_EQ(e.sensor.which, 3u);
  EXPECT_EQ(e.sensor.data[5], 6.5f);
  EXPECT_EQ(e.sensor.sensor_timestamp, 1'234'000u);
  EXPECT_FALSE(PollEvent(&e));
}

}  // namespace
