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

namespace {

using namespace sdl3;

class Events : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::setEnv("SDL_AUDIODRIVER", "dummy");
    ASSERT_TRUE(InitSubSystem(INIT_AUDIO)) << GetError();
    Event e;
    while (PollEvent(&e)) {
    }
  }
  void TearDown() override { QuitSubSystem(INIT_AUDIO); }
  static void pushSdl2(Uint32 type, Uint32 which, bool capture) {
    SDL_Event e{};
    e.adevice.type = type;
    e.adevice.which = which;
    e.adevice.iscapture = capture;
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
  const AudioDeviceID listed = ids[0];
  sdl3::free(ids);

  // SDL2 numbers additions by list index and removals by the opened device.
  pushSdl2(SDL_AUDIODEVICEADDED, 0, false);
  pushSdl2(SDL_AUDIODEVICEREMOVED, Uint32(open), false);
  Event user{};
  user.type = RegisterEvents(1);
  ASSERT_NE(user.type, 0u);
  user.user.code = 7;
  ASSERT_TRUE(PushEvent(&user));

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
  e.type = SDL_KEYMAPCHANGED;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  e.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  Event out;
  ASSERT_TRUE(WaitEventTimeout(&out, 100));
  EXPECT_EQ(out.type, EVENT_QUIT);
  EXPECT_FALSE(WaitEventTimeout(&out, 5));
}

}  // namespace
