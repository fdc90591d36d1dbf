// Input start-up, the joystick thread that keeps SDL's controller state
// fresh, and the game's rumble commands. The thread takes the joystick lock
// blocking; the main thread only tries it, so a slow controller scan never
// stalls the game.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "gyro.h"
#include "input/internal.h"
#include "platform/sdl/events.h"
#include "platform/sdl/input/joystick.h"
#include "platform/sdl/timer.h"
#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "runtime/hw/si.h"
#include "runtime/settings/settings.h"
#include "zezedo/lib/input/pad/identity.hpp"
#include "zezedo/lib/input/router.hpp"

namespace rt::input {

bool s_pads = false;
bool s_ready = false;

namespace {

u32 s_rumbleWant[4] = {};
u32 s_rumbleSent[4] = {};
bool s_threadStarted = false;
std::atomic<bool> s_threadStop{false};
std::atomic<bool> s_threadRunning{false};
std::atomic<bool> s_threadHeld{false};
std::atomic<u64> s_threadRounds{0};
u64 s_pointerLayer = 0;

constexpr u64 kRoundNs = 2'000'000;

void joystickThread() {
  u64 lastReport = 0;
  bool reported = false;
  auto deadline = std::chrono::steady_clock::now();
  while (!s_threadStop.load()) {
    deadline += std::chrono::nanoseconds(kRoundNs);
    // A device change waits for the main thread's event pump.
    if (!s_threadHeld.load() && !sdl3::HasEvents(sdl3::EVENT_GAMEPAD_ADDED, sdl3::EVENT_GAMEPAD_REMAPPED)) {
      u64 took;
      {
        std::lock_guard<std::mutex> g(detail::joyMutex());
        const u64 t0 = tbNow();
        sdl3::UpdateJoysticks();
        took = tbNow() - t0;
      }
      const u64 now = tbNow();
      if (took >= kTbHz / 10 + 1 && (!reported || now - lastReport >= kTbHz + 1)) {
        reported = true;
        lastReport = now;
        logf("input", "controller scan: %.0f ms on the input thread (the game kept running)",
             double(took) * 1000.0 / double(kTbHz));
      }
    }
    ++s_threadRounds;
    std::this_thread::sleep_until(deadline);
  }
  s_threadRunning = false;
}

void scanTest(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  for (int i = 0; i < 6; ++i) {
    {
      std::lock_guard<std::mutex> g(detail::joyMutex());
      sdl3::LockJoysticks();
      logf("input", "scan test: joystick lock held for 3 s");
      std::this_thread::sleep_for(std::chrono::seconds(3));
      sdl3::UnlockJoysticks();
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
}

bool pointerEvent(const zezedo::input::InputEvent&, void*) { return false; }
uint32_t pointerMode(void*) { return uint32_t(zezedo::input::PointerMode::AutoHide); }

int gamePortIndex() { return std::min(std::max(settings::get().controller_port, 1), 4) - 1; }

}  // namespace

namespace detail {

std::mutex& joyMutex() {
  static std::mutex m;
  return m;
}

void applyRumble() {
  for (u32 p = 0; p < 4; ++p) {
    if (s_rumbleWant[p] == s_rumbleSent[p]) continue;
    s_rumbleSent[p] = s_rumbleWant[p];
    PADControlMotor(p, s_rumbleWant[p]);
  }
}

void clearRumbleWanted() {
  for (u32& w : s_rumbleWant) w = 0;
}

void stopJoystickThreadForTest() { shutdown(); }

void holdJoystickThreadForTest(bool held) {
  s_threadHeld = held;
  if (!held) return;
  // The round in flight may have seen the thread free; the one after it
  // has not.
  const u64 from = s_threadRounds.load();
  while (s_threadRunning.load() && !s_threadStop.load() && s_threadRounds.load() < from + 2)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

bool joystickThreadRunning() { return s_threadRunning.load(); }

void resetForTest() {
  s_pads = s_ready = false;
  for (int p = 0; p < 4; ++p) s_rumbleWant[p] = s_rumbleSent[p] = 0;
  if (s_pointerLayer) zezedo::input::unregister_layer(s_pointerLayer);
  s_pointerLayer = 0;
  resetPollForTest();
  resetStickForTest();
  resetScriptsForTest();
  resetKbmForTest();
  gyro::detail::resetForTest();
}

}  // namespace detail

JoystickAccess::JoystickAccess() : locked_(detail::joyMutex().try_lock()) {}
JoystickAccess::~JoystickAccess() {
  if (locked_) detail::joyMutex().unlock();
}

void init(bool pads) {
  s_pads = pads;
  siSetRumbleCall(rumble);
  detail::initLastPads();
  if (!pads) logf("input", "no controllers without graphics: the game's port shows one at rest");
  if (pads) {
    detail::defaultKeyboard(true);
    PADInit();
    // A remembered controller never holds port 1 at start.
    if (zezedo::pad::port_preference(0).state == zezedo::pad::PortPreference::Controller)
      zezedo::pad::set_port_auto(0);
    zezedo::input::LayerDescriptor layer;
    layer.name = "korva_port.pointer";
    layer.priority = -1;
    layer.on_event = pointerEvent;
    layer.pointer_mode = pointerMode;
    s_pointerLayer = zezedo::input::register_layer(layer);
    gyro::init();
    if (!s_threadStarted) {
      s_threadStarted = true;
      // Marked running before it starts, so a stop right after the start
      // waits for it instead of returning while it has yet to touch SDL.
      s_threadRunning = true;
      std::thread(joystickThread).detach();
    }
    if (const char* v = std::getenv("J5_JOY_SCAN_TEST")) std::thread(scanTest, std::atof(v)).detach();
  }
  detail::parseScripts();
  s_ready = true;
}

void shutdown() {
  s_threadStop = true;
  while (s_threadRunning.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  s_threadStop = false;
  s_threadStarted = false;
}

void rumble(int port, u32 command) {
  if (port < 0 || port > 3 || !s_pads) return;
  const int k = gamePortIndex();
  if (k != 0) {
    // The controller sits on zezedo's port 1 while the game sees it on k.
    if (port == 0) return;
    if (port == k) port = 0;
  }
  s_rumbleWant[port] = command;
  std::unique_lock<std::mutex> lock(detail::joyMutex(), std::try_to_lock);
  if (lock.owns_lock()) detail::applyRumble();
}

void blockInput(bool block) { PADBlockInput(block); }

}  // namespace rt::input
