#include "input_fixture.h"

#include "input/gyro.h"
#include "input/hotkeys.h"
#include "input/internal.h"
#include "platform/sdl/input/joystick.h"
#include "runtime/base/timebase.h"
#include "runtime/hw/si.h"
#include "runtime/settings/settings.h"
#include "runtime/settings/testing.h"
#include "zezedo/lib/input/pad/ports.hpp"

namespace inputtest {
namespace {

rt::u64 g_tb = 1'000'000;
rt::u64 clock() { return g_tb; }
Game g_game;

}  // namespace

rt::u64 Input::now() { return g_tb; }
void Input::advance(double seconds) { g_tb += rt::u64(seconds * double(rt::kTbHz)); }
Game& Input::game() { return g_game; }

int16_t Input::triggerRaw(int value) {
  // SDL2 scales the joystick's full range onto the trigger's in floats.
  for (int raw = 2 * value - 32768 - 8; raw <= 2 * value - 32768 + 8; ++raw)
    if (int((float(raw + 32768) / 65535.0f) * 32767.0f) == value) return int16_t(raw);
  return int16_t(2 * value - 32768);
}

void Input::SetUp() {
  Pump::SetUp();
  rt::settings::resetForTest();
  rt::tbSetSource(clock);
  g_game = Game{};
  rt::input::Neighbours n;
  n.gameInPlay = [] { return g_game.inPlay; };
  n.frameHadWorld = [] { return g_game.world; };
  n.gameInTitle = [] { return g_game.title; };
  n.tallcomOpen = [] { return g_game.tallcom; };
  n.firstPersonAim = [] { return g_game.firstPerson; };
  n.menuOpen = [] { return g_game.menu; };
  rt::input::setNeighbours(n);
  zezedo::pad::detail::reset_pad_calls();
  rt::input::detail::resetForTest();
  rt::hotkeys::detail::resetForTest();
  rt::siPadsInit();
  ::testing::internal::CaptureStderr();
  capturing_ = true;
}

void Input::start() {
  rt::input::init(true);
  started_ = true;
  update();
}

void Input::TearDown() {
  if (capturing_) ::testing::internal::GetCapturedStderr();
  rt::input::detail::stopJoystickThreadForTest();
  rt::input::detail::resetForTest();
  rt::hotkeys::detail::resetForTest();
  rt::input::setNeighbours({});
  zezedo::pad::detail::reset_pad_calls();
  rt::siPadsInit();
  rt::settings::resetForTest();
  rt::tbSetSource(nullptr);
  Pump::TearDown();
}

void Input::retrace(bool settle) {
  // One round of the joystick thread first, so what the test set on a
  // virtual pad is in SDL's state before the pump reads it (a round already
  // running on the thread makes the pump's own update return early).
  if (settle) {
    std::lock_guard<std::mutex> g(rt::input::detail::joyMutex());
    sdl3::UpdateJoysticks();
  }
  update();
  rt::input::poll();
  advance(1.0 / 60);
}

std::string Input::takeLog() {
  std::string out = ::testing::internal::GetCapturedStderr();
  ::testing::internal::CaptureStderr();
  return out;
}

}  // namespace inputtest
