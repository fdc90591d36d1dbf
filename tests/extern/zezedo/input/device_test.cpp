// The device's own sensors (from a stand-in sensor list: this machine has
// none), sensor switches, gamepad sensor events and the rotation to the
// screen.
#include "pump_fixture.h"
// (SDL2 first)
#include "platform/sdl/init.h"
#include "platform/sdl/input/sensor.h"
#include "zezedo/lib/input/device.hpp"
#include "zezedo/lib/input/router.hpp"

namespace {

using namespace zezedo::input;
using namespace inputtest;
namespace device = zezedo::device;

// The ids also serve as the readings that FakeSensors::read returns, so a value shows which sensor
// it came from.
constexpr sdl3::SensorID kAccel = 901, kGyro = 902, kAccelLeft = 903;

class FakeSensors : public sdl3::detail::SensorDevices {
 public:
  std::vector<Device> devices() override {
    // The left accelerometer is listed on purpose: the tests check that it is not taken for one of
    // the device's own sensors.
    return {{kAccel, sdl3::SENSOR_ACCEL, "fake accelerometer"},
            {kGyro, sdl3::SENSOR_GYRO, "fake gyroscope"},
            {kAccelLeft, sdl3::SENSOR_ACCEL_L, "fake left accelerometer"}};
  }
  // Element i is the id plus i halves, so the gyroscope reads 902.0, 902.5, 903.0 and a swapped or
  // turned axis would show.
  bool read(sdl3::SensorID id, float* data, int count) override {
    for (int i = 0; i < count; ++i) data[i] = float(id) + 0.5f * float(i);
    return true;
  }
};

// Swaps in the fake sensor list for each test. The order in TearDown matters: the sensors are
// closed while the fake is still installed, and only then is it withdrawn.
class DeviceSensors : public Pump {
 protected:
  void SetUp() override {
    Pump::SetUp();
    ASSERT_TRUE(sdl3::detail::SetSensorDevices(&fake)) << sdl3::GetError();
  }
  void TearDown() override {
    Pump::TearDown();  // closes the sensors
    // The library was given a pointer to the member fake, so it has to let go of it before the
    // fixture is destroyed.
    EXPECT_TRUE(sdl3::detail::SetSensorDevices(nullptr)) << sdl3::GetError();
  }
  // Queues one reading as if the sensor had sent it; the probe sees it at the next update(). The
  // id is not checked here, which lets a test send samples for sensors that do not exist.
  static void sample(sdl3::SensorID id, float x, float y, float z, uint64_t at) {
    sdl3::Event e{};
    e.sensor.type = sdl3::EVENT_SENSOR_UPDATE;
    e.sensor.which = id;
    e.sensor.data[0] = x;
    e.sensor.data[1] = y;
    e.sensor.data[2] = z;
    e.sensor.sensor_timestamp = at;
    ASSERT_TRUE(sdl3::PushEvent(&e));
  }
  FakeSensors fake;
};

TEST_F(DeviceSensors, OnlyTheAccelerometerAndGyroscopeAreTheDevicesSensors) {
  const uint64_t dev = device_source().id;
  struct Case {
    uint64_t source;
    uint32_t kind;
    bool has;
  };
  // Kinds 0 and 1 are the accelerometer and gyroscope, as the logged events below show. The other
  // kinds are absent even from the device, and a source without sensors or an unknown id simply
  // answers false.
  const Case cases[] = {{dev, 0, true}, {dev, 1, true}, {dev, 2, false}, {dev, 3, false},
                        {dev, 6, false}, {keyboard_source().id, 1, false}, {424242, 1, false}};
  for (const Case& c : cases) EXPECT_EQ(has_sensor(c.source, SensorKind(c.kind)), c.has) << c.kind;
  EXPECT_TRUE(device::gyro_available());
  float v[3] = {};
  ASSERT_TRUE(device::gyro(v, 3));
  EXPECT_EQ(v[0], 902.0f) << "the display's orientation is unknown here: no turn";
  EXPECT_EQ(v[2], 903.0f);
  // A null buffer or a count of zero is refused with false, even though the sensor itself is
  // available.
  EXPECT_FALSE(device::accel(nullptr, 3));
  EXPECT_FALSE(device::accel(v, 0));
  EXPECT_EQ(device::sensor(sdl3::SENSOR_ACCEL_L), nullptr);
}

TEST_F(DeviceSensors, SwitchingTheGyroscopeOffStopsOnlyItsEvents) {
  Probe p("p", 100, &log);
  ASSERT_TRUE(has_sensor(device_source().id, SensorKind::Gyroscope));  // opens both
  ASSERT_TRUE(has_sensor(device_source().id, SensorKind::Accelerometer));
  sample(kGyro, 1, 2, 3, 10);
  sample(kAccel, 4, 5, 6, 11);
  sample(kAccelLeft, 7, 8, 9, 12);  // not one of the device's kinds
  sample(777, 7, 8, 9, 13);         // no such sensor
  update();
  // Four samples go in and two come out, in the order they were pushed, with the values unchanged.
  EXPECT_EQ(log, (Log{"p: sensor 1 1.0 2.0 3.0", "p: sensor 0 4.0 5.0 6.0"}));
  EXPECT_EQ(raw_sensor(device_source().id, SensorKind::Gyroscope).timestamp, 10u);
  EXPECT_TRUE(set_sensor_enabled(device_source().id, SensorKind::Gyroscope, false));
  log.clear();
  sample(kGyro, 1, 2, 3, 20);
  sample(kAccel, 4, 5, 6, 21);
  update();
  // The accelerometer sample pushed along with the gyroscope's still arrives, so the switch works
  // per sensor and not per source.
  EXPECT_EQ(log, (Log{"p: sensor 0 4.0 5.0 6.0"}));
  EXPECT_TRUE(set_sensor_enabled(device_source().id, SensorKind::Gyroscope, true));
  log.clear();
  sample(kGyro, 1, 2, 3, 30);
  update();
  EXPECT_EQ(log, (Log{"p: sensor 1 1.0 2.0 3.0"}));
  // Switching on a kind that the device does not have reports failure.
  EXPECT_FALSE(set_sensor_enabled(device_source().id, SensorKind::GyroscopeLeft, true));
}

// SDL2's virtual pads have no sensors: their events are what SDL would
// send for a pad that has.
TEST_F(DeviceSensors, GamepadSensorEventsAndSwitches) {
  VirtualPad pad(0x1234, 0x0200);
  update();
  // Fetched while the pad is attached, because the last check needs the id after the pad is gone.
  const uint64_t source = source_for_gamepad(pad.instance());
  Probe p("p", 100, &log);
  // SDL2 numbers the gyroscope 2 and the right accelerometer 5, while the router's kinds are 1 and
  // 4. 0 is SDL's unknown sensor and 7 is past its last type, so both are dropped. Each type is
  // also sent as data[0], which ties every log line to its event.
  for (const int type : {int(SDL_SENSOR_GYRO), int(SDL_SENSOR_ACCEL_R), 0, 7}) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERSENSORUPDATE;
    // The raw event needs SDL2's own instance id, not the one that source_for_gamepad takes.
    e.csensor.which = pad.sdl2Instance();
    e.csensor.sensor = type;
    e.csensor.data[0] = float(type);
    e.csensor.timestamp_us = 5;
    push(e);
  }
  update();
  EXPECT_EQ(log, (Log{"p: sensor 1 2.0 0.0 0.0", "p: sensor 4 5.0 0.0 0.0"}));
  EXPECT_EQ(raw_sensor(source, SensorKind::Gyroscope).timestamp, 5000u) << "microseconds to ns";
  EXPECT_FALSE(has_sensor(source, SensorKind::Gyroscope)) << "the virtual pad has none";
  pad.detach();
  update();
  EXPECT_FALSE(set_sensor_enabled(source, SensorKind::Gyroscope, true)) << "a removed pad";
}

TEST(DeviceRotation, QuarterTurnsFromTheNaturalOrientation) {
  using O = sdl3::DisplayOrientation;
  struct Case {
    O natural, current;
    int turns;
  };
  // The turns are counted from the natural orientation, so the direction matters: landscape to
  // portrait is 3, portrait to landscape is 1. Equal orientations give 0, even when both are
  // flipped, and an unknown one on either side gives -1.
  const Case cases[] = {
      {sdl3::ORIENTATION_LANDSCAPE, sdl3::ORIENTATION_LANDSCAPE, 0},
      {sdl3::ORIENTATION_LANDSCAPE, sdl3::ORIENTATION_PORTRAIT, 3},
      {sdl3::ORIENTATION_LANDSCAPE, sdl3::ORIENTATION_LANDSCAPE_FLIPPED, 2},
      {sdl3::ORIENTATION_LANDSCAPE, sdl3::ORIENTATION_PORTRAIT_FLIPPED, 1},
      {sdl3::ORIENTATION_PORTRAIT, sdl3::ORIENTATION_PORTRAIT, 0},
      {sdl3::ORIENTATION_PORTRAIT, sdl3::ORIENTATION_LANDSCAPE, 1},
      {sdl3::ORIENTATION_LANDSCAPE_FLIPPED, sdl3::ORIENTATION_LANDSCAPE_FLIPPED, 0},
      {sdl3::ORIENTATION_UNKNOWN, sdl3::ORIENTATION_LANDSCAPE, -1},
      {sdl3::ORIENTATION_LANDSCAPE, sdl3::ORIENTATION_UNKNOWN, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(device::detail::quarter_turns(c.natural, c.current), c.turns) << int(c.natural) << " " << int(c.current);
  EXPECT_FALSE(device::rumble_available());
}

}  // namespace
