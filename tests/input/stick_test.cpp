// The stick and trigger response against hand-computed bytes and rates:
// the player's dead zone, sensitivity and curve, the game's octagon and
// 80 % response, and the trigger curve up to the click.
#include <gtest/gtest.h>

#include "input/input.h"
#include "input/internal.h"
#include "runtime/settings/settings.h"
#include "runtime/settings/testing.h"

namespace rt::input {
namespace {

using settings::StickCurve;

class Stick : public ::testing::Test {
 protected:
  // The tests write to the one settings object that settings::get() hands out, so it is reset on
  // both sides. The bytes below count on the default dead zone of 15 % and on full sensitivity.
  void SetUp() override { settings::resetForTest(); }
  void TearDown() override { settings::resetForTest(); }
};

struct Row {
  f32 x;
  StickCurve curve;
  int byte;
  f32 rate;  // < 0: not checked
};

// A byte b comes back as the rate (b - 15) / 72 / 0.8, held at 1. Linear at 0.5: (0.5 - 0.15) /
// 0.85 = 0.4118, times 0.8 to cancel the game's response, times 72 is 23.7, so the byte is 24 + 15
// = 39 and the rate 24 / 57.6 = 0.4167. GameCube leaves the 0.8 out: 29.6 gives 30 + 15 = 45 and
// 0.5208.
TEST_F(Stick, ControlStickBytesAndRatesFollowTheCurve) {
  const Row rows[] = {
      {0.15f, StickCurve::Smooth, 0, 0},        {0.15f, StickCurve::Linear, 0, 0},
      {0.15f, StickCurve::GameCube, 0, 0},      {0.16f, StickCurve::Smooth, 0, 0},
      {0.16f, StickCurve::Linear, 16, 0.0174f}, {0.16f, StickCurve::GameCube, 16, -1},
      {0.3f, StickCurve::Smooth, 19, 0.0694f},  {0.3f, StickCurve::Linear, 25, -1},
      {0.3f, StickCurve::GameCube, 28, -1},     {0.5f, StickCurve::Smooth, 30, 0.2604f},
      {0.5f, StickCurve::Linear, 39, 0.4167f},  {0.5f, StickCurve::GameCube, 45, 0.5208f},
      {0.75f, StickCurve::Smooth, 49, -1},      {0.75f, StickCurve::Linear, 56, -1},
      {0.75f, StickCurve::GameCube, 66, -1},    {1.0f, StickCurve::Smooth, 87, 1},
      {1.0f, StickCurve::Linear, 87, 1},        {1.0f, StickCurve::GameCube, 87, 1},
  };
  for (const Row& r : rows) {
    settings::get().stick_curve = r.curve;
    i8 x = 0, y = 0;
    // No rate can be -2, so a call that leaves it unwritten fails the check below.
    f32 rate = -2;
    mainStickToGame(r.x, 0, x, y, &rate, nullptr);
    EXPECT_EQ(x, r.byte) << r.x << " curve " << int(r.curve);
    EXPECT_EQ(y, 0);
    if (r.rate >= 0) {
      EXPECT_NEAR(rate, r.rate, 0.00005f) << r.x << " curve " << int(r.curve);
    }
    // Left is the mirror image.
    mainStickToGame(-r.x, 0, x, y);
    EXPECT_EQ(x, -r.byte);
  }
}

// GameCube: 0.7071 x 72 = 50.9 gives 51 + 15 = 66 on each axis. The game takes the 15 off again
// and pulls 51, 51 back to the octagon's corner at 40, 40, hence 40 / 72 / 0.8 = 0.6944. The bytes
// stay outside the octagon; the clamp shows in the rates.
TEST_F(Stick, TheFullDiagonalIsClampedByTheGamesOctagon) {
  const struct {
    StickCurve curve;
    int byte;
  } rows[] = {{StickCurve::Smooth, 56}, {StickCurve::Linear, 56}, {StickCurve::GameCube, 66}};
  for (const auto& r : rows) {
    settings::get().stick_curve = r.curve;
    i8 x = 0, y = 0;
    f32 rx = 0, ry = 0;
    mainStickToGame(0.7071f, 0.7071f, x, y, &rx, &ry);
    EXPECT_EQ(x, r.byte);
    EXPECT_EQ(y, r.byte);
    if (r.curve == StickCurve::GameCube) {
      EXPECT_NEAR(rx, 0.6944f, 0.0001f);
      EXPECT_NEAR(ry, 0.6944f, 0.0001f);
    }
  }
  int gx = 66, gy = -66;
  gameStickClamp(gx, gy, 72, 40);
  EXPECT_EQ(gx, 40);
  EXPECT_EQ(gy, -40);
}

TEST_F(Stick, DeadZoneAndSensitivityAreClampedToTheirRanges) {
  // Starting from 1 shows that the zeros were written.
  i8 x = 1, y = 1;
  mainStickToGame(0, 0, x, y);
  EXPECT_EQ(x, 0) << "a zero vector divides by nothing";
  settings::get().stick_deadzone = 80;  // counts as 50
  mainStickToGame(0.5f, 0, x, y);
  EXPECT_EQ(x, 0);
  mainStickToGame(0.51f, 0, x, y);
  EXPECT_GT(x, 15);
  settings::get().stick_deadzone = 15;
  settings::get().stick_sensitivity = 10;  // counts as 25
  f32 a = 0.5f, b = 0;
  shapeStick(a, b, true);
  EXPECT_NEAR(a, (0.35f / 0.85f) * 0.25f, 1e-6f);
  // (0.6 - 0.15) / 0.85 = 0.529; doubled it is 1.06, which is cut to 1.
  settings::get().stick_sensitivity = 200;
  a = 0.6f, b = 0;
  shapeStick(a, b, true);
  EXPECT_EQ(a, 1.0f) << "saturates at a little over half travel";
}

// 0.5 gives 0.4118 x 59 = 24.3, so 24 + 15 = 39, with no factor of 0.8. On the diagonal 42, 42 is
// pulled back to 31, 31 and divided by 59.
TEST_F(Stick, CStickHasNoCurveAndItsOwnOctagon) {
  i8 x = 0, y = 0;
  f32 gx = 0, gy = 0;
  cStickToGame(0.5f, 0, x, y);
  EXPECT_EQ(x, 39);
  cStickToGame(1, 0, x, y);
  EXPECT_EQ(x, 74);
  cStickToGame(0.7071f, 0.7071f, x, y, &gx, &gy);
  EXPECT_EQ(x, 57);
  EXPECT_EQ(y, 57);
  EXPECT_NEAR(gx, 31.0f / 59.0f, 1e-6f);
  EXPECT_NEAR(gy, 31.0f / 59.0f, 1e-6f);
}

TEST_F(Stick, TriggerCurveStartsPastTheDeadBandAndStopsAtTheClick) {
  // 10 / 255 = 0.039 lies inside the 4 % band; 11 / 255 = 0.043 is just past it and jumps straight
  // to 30.
  const struct {
    u8 in, out;
  } rows[] = {{0, 0}, {10, 0}, {11, 30}, {12, 31}, {128, 101}, {242, 170}, {255, 170}};
  for (const auto& r : rows) EXPECT_EQ(triggerCurve(r.in), r.out) << int(r.in);
}

TEST_F(Stick, PortMappingShapesConnectedPortsAndInvertsPortOne) {
  settings::get().stick_curve = StickCurve::GameCube;
  PADStatus pads[4]{};
  pads[0].stickX = 127;
  pads[0].stickY = 127;
  pads[0].triggerR = 255;
  pads[0].button = 0x0020;  // R clicked: the analog value stays
  pads[1].stickY = -127;
  pads[1].triggerL = 128;
  pads[2].err = -1;
  pads[2].stickX = 127;
  detail::mapPortsToGame(pads, true);
  EXPECT_EQ(pads[0].stickX, 66);
  EXPECT_EQ(pads[0].stickY, -66) << "port 1 inverted";
  EXPECT_EQ(pads[0].triggerR, 255);
  EXPECT_EQ(pads[1].stickY, -87) << "only port 1 inverts";
  EXPECT_EQ(pads[1].triggerL, 128) << "no controller profile: no trigger curve";
  EXPECT_EQ(pads[2].stickX, 127) << "a port without a controller is left alone";

  PADStatus one[4]{};
  one[0].stickY = -127;
  detail::mapPortsToGame(one, true);
  EXPECT_EQ(one[0].stickY, 87);
}

TEST_F(Stick, ByteEncodingKeepsTheGamesDeadZoneFree) {
  EXPECT_EQ(stickRaw(0, 72), 0);
  EXPECT_EQ(stickRaw(0.006f, 72), 0);
  // 0.007 x 72 = 0.504 rounds to 1, and 1 + 15 = 16, while 0.006 x 72 = 0.43 rounds to 0 and gets
  // no offset.
  EXPECT_EQ(stickRaw(0.007f, 72), 16);
  EXPECT_EQ(stickRaw(-1, 72), -87);
  EXPECT_EQ(stickRaw(1, 59), 74);
  EXPECT_FLOAT_EQ(gameStickResponse(0.4f), 0.5f);
  EXPECT_FLOAT_EQ(gameStickResponse(-2), -1);
  // Nearly full travel maps to 1 and not to 0.8; otherwise a full push would send 58 + 15 = 73
  // instead of 87.
  EXPECT_FLOAT_EQ(gameStickInverse(0.9995f), 1);
  EXPECT_FLOAT_EQ(gameStickInverse(-0.5f), -0.4f);
}

}  // namespace
}  // namespace rt::input
