#pragma once
// The host device's own accelerometer and gyroscope (opened on first use),
// rotation of their samples to the screen's orientation, and the device
// rumble entry points, which this platform has no motor for.
#include <cstdint>

#include "platform/sdl/input/sensor.h"
#include "platform/sdl/video.h"
#include "zezedo/lib/input/source_state.hpp"

namespace zezedo::device {

// The gyroscope's or accelerometer's open sensor; null for other types or
// when there is none (tried again on the next call).
sdl3::Sensor* sensor(sdl3::SensorType type);
bool gyro_available();
bool accel_available();
// A fresh sample, its first two values turned to the screen; false without
// the sensor, a buffer or a count of at least 1.
bool gyro(float* out, int count);
bool accel(float* out, int count);
// Turns v[0], v[1] from the display's natural orientation to its current one.
void rotate_sensor(float* v, int count);
void shutdown();

bool rumble_available();  // never
void rumble(uint16_t low, uint16_t high, uint16_t duration);

namespace detail {
void shutdown_rumble();
// Quarter turns from the natural to the current orientation, -1 when
// either is unknown.
int quarter_turns(sdl3::DisplayOrientation natural, sdl3::DisplayOrientation current);
// Whether SDL updates of the device's accelerometer (0) or gyroscope (1)
// become events.
bool routing_enabled(input::SensorKind kind);
}  // namespace detail

}  // namespace zezedo::device
