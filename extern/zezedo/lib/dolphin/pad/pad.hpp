#pragma once
// The console's controller library as plain host functions with the SDK's
// names, plus extensions for host controllers (names, types, LED, sensors,
// rumble strength, battery, the open-controller table, port assignment).
// A port's controller is the open one whose SDL player index is the port
// number, which the port assignment gives it. Main thread only; the
// program calls them under its joystick lock.
#include <cstdint>
#include <utility>

#include "platform/sdl/input/gamepad.h"
#include "zezedo/lib/input/gamepad.hpp"
#include "zezedo/lib/input/pad/controls.hpp"

using zezedo::pad::PADAxis;
using zezedo::pad::PADStatus;

enum PADMotorCommand : uint32_t { PAD_MOTOR_STOP = 0, PAD_MOTOR_RUMBLE = 1, PAD_MOTOR_STOP_HARD = 2 };
constexpr int8_t PAD_ERR_NONE = 0;
constexpr int8_t PAD_ERR_NO_CONTROLLER = -1;

bool PADInit();
bool PADRecalibrate(uint32_t mask);
bool PADReset(uint32_t mask);
void PADSetSpec(uint32_t spec);
void PADSetAnalogMode(uint32_t mode);

// Fatal before PADInit. The result has bit 31 - port set for every port
// whose controller can rumble (port 0 also when the device can).
uint32_t PADRead(PADStatus status[4]);
void PADClamp(PADStatus status[4]);
void PADClampCircle(PADStatus status[4]);
void PADSetVirtualStatus(uint32_t port, const PADStatus* status);
void PADClearVirtualStatus(uint32_t port);
void PADClearAllVirtualStatus();
bool PADConsumeCancellation(uint32_t port);
bool PADIsInputCaptured(uint32_t port);
void PADBlockInput(bool block);

void PADControlMotor(uint32_t port, uint32_t command);
void PADControlAllMotors(const uint32_t commands[4]);
bool PADSupportsRumbleIntensity(uint32_t port);
bool PADGetRumbleIntensity(uint32_t port, uint16_t* low, uint16_t* high);
bool PADSetRumbleIntensity(uint32_t port, uint16_t low, uint16_t high);
bool PADCanForceDeviceRumble(uint32_t port);
bool PADGetForceDeviceRumble(uint32_t port);
bool PADSetForceDeviceRumble(uint32_t port, bool force);

void PADGetVidPid(uint32_t port, uint32_t* vid, uint32_t* pid);
const char* PADGetName(uint32_t port);
sdl3::GamepadType PADGetControllerType(uint32_t port);
bool PADIsGCAdapter(uint32_t port);
bool PADHasLED(uint32_t port);
// Sent to the pad by the next PADRead.
bool PADSetColor(uint32_t port, uint8_t r, uint8_t g, uint8_t b);
bool PADGetColor(uint32_t port, uint8_t* r, uint8_t* g, uint8_t* b);
sdl3::PowerState PADGetBatteryState(uint32_t port, float* percent);
int32_t PADGetNativeButtonPressed(uint32_t port);
// {axis, sign}; {-1, +1} when none.
std::pair<int32_t, int32_t> PADGetNativeAxisPulled(uint32_t port);
bool PADHasSensor(uint32_t port, uint32_t sensor);
bool PADSetSensorEnabled(uint32_t port, uint32_t sensor, bool on);
bool PADGetSensorData(uint32_t port, uint32_t sensor, float* data, int32_t count);
int32_t PADGetIndexForPort(uint32_t port);

const char* PADGetButtonName(uint16_t bit);
const char* PADGetAxisName(uint32_t axis);
const char* PADGetAxisDirectionLabel(uint32_t axis);
const char* PADGetNativeButtonName(sdl3::GamepadButton button);
const char* PADGetNativeAxisName(sdl3::GamepadAxis axis);

uint32_t PADCount();
zezedo::gamepad::GameController* __PADGetControllerForIndex(uint32_t index);
const char* PADGetNameForControllerIndex(uint32_t index);
sdl3::Gamepad* PADGetSDLGamepadForIndex(uint32_t index);
sdl3::GamepadType PADGetControllerTypeForIndex(uint32_t index);
void PADSetPortForIndex(uint32_t index, uint32_t port);
void PADClearPort(uint32_t port);

namespace zezedo::pad::detail {
// A fresh process's PAD calls, ports and profiles; for tests.
void reset_pad_calls();
}  // namespace zezedo::pad::detail
