#pragma once
// The host device's own sensors (accelerometer, gyroscope) by SDL3's
// instance ids. Gamepad sensors are in gamepad.h.
#include <vector>

#include "platform/sdl/events.h"
#include "platform/sdl/stdinc.h"

namespace sdl3 {

struct Sensor;

// SDL3's numbering, which is SDL2's.
enum SensorType {
  SENSOR_INVALID = -1,
  SENSOR_UNKNOWN,
  SENSOR_ACCEL,
  SENSOR_GYRO,
  SENSOR_ACCEL_L,
  SENSOR_GYRO_L,
  SENSOR_ACCEL_R,
  SENSOR_GYRO_R,
};

constexpr float STANDARD_GRAVITY = 9.80665f;

// Free with sdl3::free.
SensorID* GetSensors(int* count);
const char* GetSensorNameForID(SensorID id);
SensorType GetSensorTypeForID(SensorID id);
Sensor* OpenSensor(SensorID id);
// The open sensor of that id, null when it is not open.
Sensor* GetSensorFromID(SensorID id);
SensorID GetSensorID(Sensor* sensor);
const char* GetSensorName(Sensor* sensor);
SensorType GetSensorType(Sensor* sensor);
bool GetSensorData(Sensor* sensor, float* data, int num_values);
void CloseSensor(Sensor* sensor);
void UpdateSensors();

namespace detail {

// Stands in for the host's sensor list, for machines that have none: while
// one is installed, the calls above list, open and read its sensors instead
// of SDL2's, and it brings its own readings as EVENT_SENSOR_UPDATE events
// (through PushEvent).
class SensorDevices {
 public:
  struct Device {
    SensorID id;
    SensorType type;
    const char* name;
  };
  virtual ~SensorDevices() = default;
  virtual std::vector<Device> devices() = 0;
  virtual bool read(SensorID id, float* data, int count) = 0;
};
// Null returns to SDL2's sensors. Refused while any sensor is open, so no
// handle of the old list is left behind.
bool SetSensorDevices(SensorDevices* devices);

}  // namespace detail

}  // namespace sdl3
