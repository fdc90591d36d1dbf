#include "platform/sdl/sdl2.h"
// (SDL2 first: see sdl2.h)
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "platform/sdl/init.h"
#include "platform/sdl/input/sensor.h"
#include "platform/sdl/video_events_internal.h"

namespace sdl3 {

// An open sensor, SDL2's or one of the installed stand-in's.
struct Sensor {
  SensorID id = 0;
  SensorType type = SENSOR_INVALID;
  std::string name;
  SDL_Sensor* sdl2 = nullptr;
  int opens = 0;
};

namespace {

struct Sensors {
  std::recursive_mutex lock;
  // Borrowed, never deleted here; null means SDL2 is the source.
  detail::SensorDevices* devices = nullptr;
  std::map<SensorID, Sensor*> open;
};
Sensors& sensors() {
  static Sensors* s = new Sensors;
  return *s;
}

int sdl2Index(SensorID id) {
  const int n = SDL_NumSensors();
  for (int i = 0; i < n; ++i)
    if (detail::idFromSdl2(SDL_SensorGetDeviceInstanceID(i)) == id) return i;
  return -1;
}

struct Found {
  bool ok = false;
  SensorType type = SENSOR_INVALID;
  std::string name;
};

Found look(SensorID id) {
  Sensors& s = sensors();
  Found f;
  if (s.devices) {
    for (const detail::SensorDevices::Device& d : s.devices->devices()) {
      if (d.id != id) continue;
      f = {true, d.type, d.name ? d.name : ""};
    }
    return f;
  }
  const int i = sdl2Index(id);
  if (i < 0) return f;
  const char* name = SDL_SensorGetDeviceName(i);
  return {true, SensorType(SDL_SensorGetDeviceType(i)), name ? name : ""};
}

}  // namespace

SensorID* GetSensors(int* count) {
  Sensors& s = sensors();
  std::lock_guard g(s.lock);
  std::vector<SensorID> ids;
  if (s.devices) {
    for (const detail::SensorDevices::Device& d : s.devices->devices()) ids.push_back(d.id);
  } else if (SDL_WasInit(SDL_INIT_SENSOR)) {
    const int n = SDL_NumSensors();
    for (int i = 0; i < n; ++i) ids.push_back(detail::idFromSdl2(SDL_SensorGetDeviceInstanceID(i)));
  }
  // One zeroed entry more than needed, so the list ends in 0 and an empty one is still a real
  // allocation.
  auto* out = static_cast<SensorID*>(std::calloc(ids.size() + 1, sizeof(SensorID)));
  for (size_t i = 0; i < ids.size(); ++i) out[i] = ids[i];
  if (count) *count = int(ids.size());
  return out;
}

const char* GetSensorNameForID(SensorID id) {
  // The name outlives the call only for open sensors, as SDL2's does.
  Sensors& s = sensors();
  std::lock_guard g(s.lock);
  auto it = s.open.find(id);
  if (it != s.open.end()) return it->second->name.c_str();
  if (!s.devices) {
    const int i = sdl2Index(id);
    if (i >= 0) return SDL_SensorGetDeviceName(i);
  }
  SetError("Sensor %u not found", unsigned(id));
  return nullptr;
}

SensorType GetSensorTypeForID(SensorID id) {
  Sensors& s = sensors();
  std::lock_guard g(s.lock);
  const Found f = look(id);
  if (!f.ok) SetError("Sensor %u not found", unsigned(id));
  return f.ok ? f.type : SENSOR_INVALID;
}

// A second open returns the first handle and raises its count from 1 to 2, so two closes are then
// needed before it is freed.
Sensor* OpenSensor(SensorID id) {
  Sensors& s = sensors();
  std::lock_guard g(s.lock);
  auto it = s.open.find(id);
  if (it != s.open.end()) {
    ++it->second->opens;
    return it->second;
  }
  const Found f = look(id);
  if (!f.ok) {
    SetError("Sensor %u not found", unsigned(id));
    return nullptr;
  }
  SDL_Sensor* real = nullptr;
  if (!s.devices) {
    real = SDL_SensorOpen(sdl2Index(id));
    // No error is set here: SDL2's failed open has already set its own.
    if (!real) return nullptr;
  }
  auto* sensor = new Sensor{id, f.type, f.name, real, 1};
  s.open[id] = sensor;
  return sensor;
}

Sensor* GetSensorFromID(SensorID id) {
  Sensors& s = sensors();
  std::lock_guard g(s.lock);
  auto it = s.open.find(id);
  if (it == s.open.end()) {
    SetError("Sensor %u is not open", unsigned(id));
    return nullptr;
  }
  return it->second;
}

// These three take no lock: id, name and type are set when the sensor is opened and do not change
// until it is freed.
SensorID GetSensorID(Sensor* sensor) { return sensor ? sensor->id : 0; }
const char* GetSensorName(Sensor* sensor) { return sensor ? sensor->name.c_str() : nullptr; }
SensorType GetSensorType(Sensor* sensor) { return sensor ? sensor->type : SENSOR_INVALID; }

bool GetSensorData(Sensor* sensor, float* data, int num_values) {
  if (!sensor) return SetError("Parameter 'sensor' is invalid");
  if (!data || num_values < 1) return SetError("Parameter 'data' is invalid");
  Sensors& s = sensors();
  std::lock_guard g(s.lock);
  if (sensor->sdl2) return SDL_SensorGetData(sensor->sdl2, data, num_values) == 0;
  return s.devices && s.devices->read(sensor->id, data, num_values);
}

void CloseSensor(Sensor* sensor) {
  if (!sensor) return;
  Sensors& s = sensors();
  std::lock_guard g(s.lock);
  // Earlier closes only lower the count; the last one removes the map entry before the delete, so
  // no lookup can return a freed handle.
  if (--sensor->opens > 0) return;
  s.open.erase(sensor->id);
  if (sensor->sdl2) SDL_SensorClose(sensor->sdl2);
  delete sensor;
}

void UpdateSensors() {
  if (SDL_WasInit(SDL_INIT_SENSOR)) SDL_SensorUpdate();
}

bool detail::SetSensorDevices(SensorDevices* devices) {
  Sensors& s = sensors();
  std::lock_guard g(s.lock);
  if (!s.open.empty()) return SetError("%zu sensors are still open", s.open.size());
  s.devices = devices;
  return true;
}

}  // namespace sdl3
