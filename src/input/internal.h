#pragma once
// State and steps shared by the poll's files; private to player input.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "input/input.h"
#include "zezedo/lib/dolphin/pad/pad.hpp"

namespace rt::input {

// Physical buttons of port 1's controller by position.
constexpr u32 kPhysSouth = 0x001, kPhysEast = 0x002, kPhysWest = 0x004, kPhysNorth = 0x008, kPhysStart = 0x010,
              kPhysRightShoulder = 0x020, kPhysPad = 0x040, kPhysLeftStick = 0x080, kPhysRightStick = 0x100;

extern bool s_pads;
extern bool s_ready;
extern u32 s_phys;
extern bool s_physValid;
extern bool s_kbmActive;
extern bool s_kbmLower;

namespace detail {

std::mutex& joyMutex();

// The 12-poll game-button pulse.
struct Pulse {
  int counter = -1;
  bool start = false;
  u16 partner = 0;
};
Pulse& pulse();
// Starts (or restarts) a pulse and logs "what (the game's combo)".
void startPulse(u16 partner, const char* what, const char* combo);

// Stick and trigger response steps of the poll.
void mapPortsToGame(PADStatus pads[4], bool invert);
void setUpControllers();
bool curveTriggers(int port);
// The trigger test asks for port 1's controller to be set up again.
void forgetSetUp(u64 source);

// Rumble: the commands the game wants, sent when they change.
void applyRumble();
void clearRumbleWanted();

// Keyboard and mouse (the poll's step 17) and the default key bindings.
void kbmApply(PADStatus& port1, bool controllerActive, bool muted);
void defaultKeyboard(bool gamecubeKeys);

// Scripted input.
void parseScripts();
bool layoutTest();
bool padScript();
bool padScriptHasPresses();
bool layoutTestConfigured();
void triggerTest(const PADStatus& port1);
void stickTest(const PADStatus& port1);
void layoutTestLog(const PADStatus& port1);
void scriptedPresses(PADStatus& port1, bool invert);
bool scriptHeld(int code);
f32 scriptMotion(int code);
bool keyScriptPresent();

// s_lastPads: every port without a controller.
void initLastPads();

// Back to a fresh process's input state (the joystick thread keeps
// running); tests.
void resetForTest();
void resetPollForTest();
// Stops the joystick thread and waits for it; the next init starts one.
void stopJoystickThreadForTest();
bool joystickThreadRunning();
void resetScriptsForTest();
void resetKbmForTest();
void resetStickForTest();

}  // namespace detail
}  // namespace rt::input
