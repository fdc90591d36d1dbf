// Fingers on the touch controls in a 1920x1080 window and the controller
// record they make: one-poll taps, sliding thumbs, the floating stick, the
// D-pad's angles and the save hold.
#include "menu/touch/play.h"

#include <gtest/gtest.h>

#include <cmath>

#include "zezedo/lib/input/pad/controls.hpp"

namespace rt::gfx::touch {
namespace {

using zezedo::pad::PADStatus;

constexpr u64 kSecond = 1'000'000'000;

class TouchPlay : public ::testing::Test {
 protected:
  void SetUp() override { dropFingers(); }
  void TearDown() override { dropFingers(); }
  PADStatus poll(u64 now = 0, std::vector<int>* holds = nullptr) {
    PADStatus pad{};
    pad.err = -1;
    applyFingers(places, pad, now, holds);
    return pad;
  }
  const Places places = touchPlaces(1920, 1080, 100, {});
};

TEST(TouchDpad, DirectionsByAngleWithADeadCentre) {
  const Place d{100, 100, 50, false};
  auto at = [&](double degrees, f32 dist) {
    const double a = degrees * 3.14159265358979 / 180;
    return dpadBits(d, f32(100 + dist * std::cos(a)), f32(100 - dist * std::sin(a)));
  };
  EXPECT_EQ(at(0, 40), 0x0002);
  EXPECT_EQ(at(20, 40), 0x0002);
  EXPECT_EQ(at(45, 40), 0x0002 | 0x0008);
  EXPECT_EQ(at(90, 40), 0x0008);
  EXPECT_EQ(at(180, 400), 0x0001);  // no outer limit
  EXPECT_EQ(at(-135, 40), 0x0001 | 0x0004);
  EXPECT_EQ(at(45, 12), 0);  // within a quarter of the radius
}

TEST_F(TouchPlay, AShortTapPressesForExactlyOnePoll) {
  const Place& a = places[3];
  ASSERT_EQ(fingerDown(places, 1920, 1080, 7, a.x, a.y, 0), 3);
  fingerUp(7, false);
  const PADStatus first = poll();
  EXPECT_EQ(first.button, 0x0100);
  EXPECT_EQ(first.err, 0);
  EXPECT_TRUE(fingers().empty());
  EXPECT_EQ(poll().button, 0);
}

TEST_F(TouchPlay, AThumbSlidesBetweenButtonsButNotOntoStart) {
  const Place &a = places[3], &b = places[4], &start = places[10];
  fingerDown(places, 1920, 1080, 1, a.x, a.y, 0);
  fingerMotion(places, 1, b.x, b.y);
  EXPECT_EQ(poll().button, 0x0200);
  fingerMotion(places, 1, a.x, a.y);
  fingerMotion(places, 1, start.x, start.y);
  EXPECT_EQ(poll().button, 0x0100);
  const Place& l = places[8];
  fingerDown(places, 1920, 1080, 2, l.x, l.y, 0);
  const PADStatus pad = poll();
  EXPECT_EQ(pad.button, 0x0100 | 0x0040);
  EXPECT_EQ(pad.triggerL, 255);
}

TEST_F(TouchPlay, TheStickFloatsWhereTheThumbLandsWithinItsZone) {
  const Place& s = places[0];  // (270, 810), radius 183.6: the zone ends 477.36 away
  EXPECT_EQ(fingerDown(places, 1920, 1080, 1, 270, 810 - 477.0f, 0), 0);
  EXPECT_EQ(fingers()[0].originY, 810 - 477.0f);
  EXPECT_EQ(fingerDown(places, 1920, 1080, 2, 270, 810 - 478.0f, 0), -1);
  dropFingers();
  // Near the corner the centre stays 0.6 radii inside the window.
  ASSERT_EQ(fingerDown(places, 1920, 1080, 3, 20, 1070, 0), 0);
  EXPECT_FLOAT_EQ(fingers()[0].originX, 0.6f * s.radius);
  EXPECT_FLOAT_EQ(fingers()[0].originY, 1080 - 0.6f * s.radius);
  fingerMotion(places, 3, 0.6f * s.radius + 2 * s.radius, 1080 - 0.6f * s.radius - 0.5f * s.radius);
  const PADStatus pad = poll();
  // Two radii right and half a radius up, shortened to one radius.
  EXPECT_EQ(pad.stickX, i8(std::lround(127 * 2 / std::sqrt(4.25))));
  EXPECT_EQ(pad.stickY, i8(std::lround(127 * 0.5 / std::sqrt(4.25))));
}

TEST_F(TouchPlay, SaveFiresOnceAfterHalfASecond) {
  const Place& save = places[13];
  ASSERT_EQ(fingerDown(places, 1920, 1080, 4, save.x, save.y, 10 * kSecond), 13);
  std::vector<int> holds;
  poll(10 * kSecond + kSecond * 49 / 100, &holds);
  EXPECT_TRUE(holds.empty());
  poll(10 * kSecond + kSecond / 2, &holds);
  poll(13 * kSecond, &holds);
  EXPECT_EQ(holds, std::vector<int>{13});
}

}  // namespace
}  // namespace rt::gfx::touch
