// Gyro aiming from sensor events injected through a virtual source (SDL2's
// virtual pads have no sensors): the stick steps with their carry, the soft
// zone, and the cases where the gyro leaves the stick alone.
#include "input/gyro.h"
#include "input_fixture.h"
#include "platform/sdl/timer.h"
#include "runtime/settings/settings.h"
#include "zezedo/lib/input/router.hpp"

namespace inputtest {
namespace {

using zezedo::input::InputEvent;

class Gyro : public Input {
 protected:
  void SetUp() override {
    Input::SetUp();
    start();
    source_ = zezedo::input::create_source(zezedo::input::InputSource::Kind::Gamepad, "Test gyro").id;
    rt::gyro::detail::setSourceForTest(source_);
    rt::settings::get().gyro = rt::settings::GyroMode::Always;
    rt::gyro::setFlight(true);
  }
  // A few gyroscope samples 4 ms apart turning right at `degPerS`, the
  // controller lying flat.
  void turn(float degPerS) {
    for (int i = 0; i < 4; ++i) {
      sensorTs_ += 4'000'000;
      InputEvent a;
      a.source.id = source_;
      a.data = InputEvent::SensorChanged{uint8_t(zezedo::input::SensorKind::Accelerometer), 0, 9.80665f, 0, sensorTs_};
      zezedo::input::inject(a);
      InputEvent g;
      g.source.id = source_;
      g.data = InputEvent::SensorChanged{uint8_t(zezedo::input::SensorKind::Gyroscope), 0, -degPerS / 57.29578f, 0,
                                         sensorTs_};
      zezedo::input::inject(g);
    }
    zezedo::input::reconcile();
  }
  std::vector<int> steps(float degPerS, int polls) {
    std::vector<int> out;
    for (int i = 0; i < polls; ++i) {
      turn(degPerS);
      PADStatus p{};
      rt::gyro::apply(p, true);
      out.push_back(p.stickX == 0 ? 0 : p.stickX > 0 ? p.stickX - 15 : p.stickX + 15);
    }
    return out;
  }
  uint64_t source_ = 0;
  uint64_t sensorTs_ = 1'000'000'000;
};

TEST_F(Gyro, ASteadyTurnGivesStickStepsWithTheirCarry) {
  steps(100, 1);  // the source is chosen and its samples begin
  std::vector<int> got = steps(100, 10);
  EXPECT_EQ(got, (std::vector<int>{29, 29, 28, 29, 29, 29, 29, 28, 29, 29}));
  EXPECT_NE(takeLog().find("gyro of 'Test gyro'"), std::string::npos);
}

TEST_F(Gyro, ASlowTurnIsSoftenedAndPaidOutRarely) {
  steps(0.5f, 1);
  std::vector<int> got = steps(0.5f, 28);
  int ones = 0;
  for (int s : got) {
    EXPECT_TRUE(s == 0 || s == 1);
    ones += s;
  }
  EXPECT_EQ(ones, 2) << "0.072 steps a poll";
}

TEST_F(Gyro, AFullStickStaysFullAndTheGyroRestsOutsideFirstPerson) {
  steps(100, 1);
  turn(50);
  PADStatus p{};
  p.stickX = 87;
  rt::gyro::apply(p, true);
  EXPECT_TRUE(p.stickX == 72 || p.stickX == 73) << int(p.stickX);
  rt::gyro::setFlight(false);
  turn(100);
  PADStatus q{};
  q.stickX = 20;
  rt::gyro::apply(q, true);
  EXPECT_EQ(q.stickX, 20);
  rt::gyro::setFlight(true);
  PADStatus off{};
  off.err = -1;
  turn(100);
  rt::gyro::apply(off, true);
  EXPECT_EQ(off.stickX, 0) << "port 1 without a controller";
}

}  // namespace
}  // namespace inputtest
