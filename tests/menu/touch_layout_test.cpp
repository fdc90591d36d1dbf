// The touch controls' places at the players' window sizes and the
// touch_layout text of their changes.
#include "menu/touch/layout.h"

#include <gtest/gtest.h>

#include "runtime/settings/settings.h"

namespace rt::gfx {
namespace {

TEST(TouchLayout, DefaultPlacesFollowTheWindowAndTheSize) {
  const auto p = touchPlaces(1920, 1080, 100, {});
  // M = 1080: the stick at (0.25 M, H - 0.25 M), 0.17 M; START at (W / 2, 0.1 M), 0.06 M.
  EXPECT_FLOAT_EQ(p[0].x, 270);
  EXPECT_FLOAT_EQ(p[0].y, 810);
  EXPECT_NEAR(p[0].radius, 183.6f, 1e-3f);
  EXPECT_FLOAT_EQ(p[10].x, 960);
  EXPECT_NEAR(p[10].y, 108, 1e-3f);
  EXPECT_NEAR(p[10].radius, 64.8f, 1e-3f);
  // The default 1280x960 window at 150 %: A at (W - 0.32 M, H - 0.26 M).
  const auto q = touchPlaces(1280, 960, 150, {});
  EXPECT_NEAR(q[3].x, 1280 - 0.32f * 960, 1e-3f);
  EXPECT_NEAR(q[3].y, 960 - 0.26f * 960, 1e-3f);
  EXPECT_NEAR(q[3].radius, 1.5f * 0.105f * 960, 1e-3f);
  for (const Place& c : q) EXPECT_FALSE(c.hidden);
}

TEST(TouchLayout, ItemsAreClampedOrSkippedAndTheLaterOneWins) {
  const TouchOverrides o =
      parseTouchLayout("a=2,-1,9;menu=0.5,0.5,1,1;A=0.5,0.5,1;y=0.5,0.5;x=nan,0.5,1;;junk;b=0.1,0.2,1;b=0.3,0.4,0.1");
  EXPECT_TRUE(o[3].set);
  EXPECT_EQ(o[3].x, 1.0f);
  EXPECT_EQ(o[3].y, 0.0f);
  EXPECT_EQ(o[3].scale, 2.5f);
  EXPECT_FALSE(o[3].hidden);
  EXPECT_TRUE(o[15].set);
  EXPECT_TRUE(o[15].hidden);
  EXPECT_FALSE(o[5].set);  // nan
  EXPECT_FALSE(o[6].set);  // two numbers
  EXPECT_FLOAT_EQ(o[4].x, 0.3f);
  EXPECT_FLOAT_EQ(o[4].scale, 0.4f);
  int set = 0;
  for (const TouchOverride& v : o) set += v.set;
  EXPECT_EQ(set, 3);
  // The A button on the top-right corner at 2.5 times its size.
  const auto p = touchPlaces(1920, 1080, 100, o);
  EXPECT_FLOAT_EQ(p[3].x, 1920);
  EXPECT_FLOAT_EQ(p[3].y, 0);
  EXPECT_NEAR(p[3].radius, 2.5f * 0.105f * 1080, 1e-3f);
  EXPECT_TRUE(p[15].hidden);
}

TEST(TouchLayout, WrittenTextReadsBackAndTheSettingIsFollowed) {
  TouchOverrides o{};
  o[3] = {true, 0.5f, 0.5f, 1.2f, false};
  o[12] = {true, 0.4f, 0.1f, 1.0f, true};
  const std::string text = touchLayoutText(o);
  EXPECT_EQ(text, "a=0.5000,0.5000,1.20;pause=0.4000,0.1000,1.00,1");
  const TouchOverrides back = parseTouchLayout(text);
  EXPECT_TRUE(back[12].hidden);
  EXPECT_FLOAT_EQ(back[3].scale, 1.2f);
  EXPECT_EQ(touchLayoutText({}), "");

  settings::get() = settings::Settings{};
  settings::get().touch_layout = text;
  EXPECT_FLOAT_EQ(placeAll(1000, 800)[3].x, 500);
  touchLayoutReset();
  EXPECT_EQ(settings::get().touch_layout, "");
  EXPECT_FLOAT_EQ(placeAll(1000, 800)[3].x, 1000 - 0.32f * 800);
  settings::get() = settings::Settings{};
}

}  // namespace
}  // namespace rt::gfx
