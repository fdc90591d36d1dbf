#pragma once
// The player's side of input: once per retrace the poll turns controllers,
// keyboard, mouse, gyro, touch and scripted input into the four pad reports
// behind rt::padState. A joystick thread keeps SDL's controller state fresh;
// the main thread only ever tries its lock.
#include <array>
#include <string>

#include "runtime/base/types.h"

namespace rt::input {

// Start-up: `pads` false runs without controllers (no graphics), so only
// the game's port shows one. Once.
void init(bool pads);
// Stops the joystick thread; before SDL's controllers go (the window's
// shutdown quits them). init may start it again.
void shutdown();
// The per-retrace poll; main thread.
void poll();
// The game's motor command for port 0-3 (0 stop, 1 rumble, 2 hard stop).
void rumble(int port, u32 command);

// Holds the joystick lock for a scope when it was free; the menu and the
// hotkeys read SDL gamepads through it, never waiting.
class JoystickAccess {
 public:
  JoystickAccess();
  ~JoystickAccess();
  JoystickAccess(const JoystickAccess&) = delete;
  JoystickAccess& operator=(const JoystickAccess&) = delete;
  bool locked() const { return locked_; }

 private:
  bool locked_;
};

// Start + A (the radio) and Start + B (pause) as a 12-poll pulse; refused
// while a pulse runs.
void tallcomPress();
void pausePress();
// While set, every poll adds Start to port 1.
void holdStartForGame(bool hold);
bool port1PlayStation();
bool isPlayStation(int sdlGamepadType);
bool kvr2LayoutInUse();
// For GameCube A, B, X and Y: the SDL face button (0 south, 1 east, 2 west,
// 3 north) of the first binding of port 1's controller that is one, -1 for
// none or without a controller. Main thread, with the joystick lock.
std::array<int, 4> port1FaceButtons();
bool kbmPromptsInUse();
// Keyboard layout A (the mouse looks in first person).
bool kbmLayout();

// Stick and trigger response: sticks in -1..1, game bytes ±(15 + r).
void shapeStick(f32& x, f32& y, bool controlStick);
i8 stickRaw(f32 v, int range);
void gameStickClamp(int& x, int& y, int full, int diagonal);
f32 gameStickResponse(f32 v);
f32 gameStickInverse(f32 v);
void mainStickToGame(f32 x, f32 y, i8& outX, i8& outY, f32* rateX = nullptr, f32* rateY = nullptr);
void cStickToGame(f32 x, f32 y, i8& outX, i8& outY, f32* gameX = nullptr, f32* gameY = nullptr);
// The analog trigger value the game gets, rising to 170 at the click.
u8 triggerCurve(u8 v);

// What the menu's trigger meters show.
struct TriggerView {
  f32 analogL = 0;
  f32 analogR = 0;
  u8 gameL = 0;
  u8 gameR = 0;
  bool clickL = false;
  bool clickR = false;
  f32 thresholdL = 0;
  f32 thresholdR = 0;
};
// 1 filled, 0 no input or no controller on port 1, -1 the lock is busy.
int port1Triggers(TriggerView& view);

// Blocks the game's input while the menu is open (the menu calls it as it
// opens and closes).
void blockInput(bool block);

}  // namespace rt::input
