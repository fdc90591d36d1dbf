/*
 * Checks the layer's property sets and its hints. A property set is reached through an id and
 * holds typed values by name; getters convert where they can and otherwise return the caller's
 * default. The tests follow values through setting, replacing, copying and destroying, and check
 * when cleanup callbacks run and how the lock treats a second thread. The hint test covers names
 * that SDL2 knows differently, and priorities.
 */
#include "platform/sdl/properties.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl/hints.h"
#include "platform/sdl/init.h"

namespace {

using namespace sdl3;

// Stores one value of each type, reads them across types, then removes some and finally destroys
// the set.
TEST(Properties, TypedValuesAndConversions) {
  PropertiesID p = CreateProperties();
  ASSERT_NE(p, 0u);
  EXPECT_TRUE(SetNumberProperty(p, "n", 42));
  EXPECT_TRUE(SetFloatProperty(p, "f", 2.5f));
  EXPECT_TRUE(SetBooleanProperty(p, "b", true));
  EXPECT_TRUE(SetStringProperty(p, "s", "17"));
  int x = 0;
  EXPECT_TRUE(SetPointerProperty(p, "p", &x));

  EXPECT_EQ(GetPropertyType(p, "n"), PROPERTY_TYPE_NUMBER);
  EXPECT_EQ(GetPropertyType(p, "s"), PROPERTY_TYPE_STRING);
  EXPECT_EQ(GetPropertyType(p, "none"), PROPERTY_TYPE_INVALID);
  EXPECT_EQ(GetNumberProperty(p, "n", -1), 42);
  // 2.5 loses its fraction and comes back as 2.
  EXPECT_EQ(GetNumberProperty(p, "f", -1), 2);
  EXPECT_EQ(GetNumberProperty(p, "b", -1), 1);
  // The text "17" is parsed into a number.
  EXPECT_EQ(GetNumberProperty(p, "s", -1), 17);
  EXPECT_EQ(GetNumberProperty(p, "p", -1), -1);  // a pointer is no number
  EXPECT_FLOAT_EQ(GetFloatProperty(p, "n", 0), 42.0f);
  EXPECT_TRUE(GetBooleanProperty(p, "n", false));
  EXPECT_STREQ(GetStringProperty(p, "s", "d"), "17");
  // The other way there is no conversion: a number read as a string gives the default.
  EXPECT_STREQ(GetStringProperty(p, "n", "d"), "d");
  EXPECT_EQ(GetPointerProperty(p, "p", nullptr), &x);

  // A null string or pointer removes the property.
  EXPECT_TRUE(SetStringProperty(p, "s", nullptr));
  EXPECT_FALSE(HasProperty(p, "s"));
  EXPECT_TRUE(ClearProperty(p, "n"));
  EXPECT_FALSE(HasProperty(p, "n"));

  // A std::set keeps the comparison independent of the order of enumeration. Since "s" and "n"
  // were removed above, b, f and p remain.
  std::set<std::string> names;
  EXPECT_TRUE(EnumerateProperties(
      p, [](void* u, PropertiesID, const char* name) { static_cast<std::set<std::string>*>(u)->insert(name); },
      &names));
  EXPECT_EQ(names, (std::set<std::string>{"b", "f", "p"}));

  // An empty name is refused.
  EXPECT_FALSE(SetNumberProperty(p, "", 1));
  DestroyProperties(p);
  // The id is dead after DestroyProperties: setting fails and reading gives the default, here 7.
  EXPECT_FALSE(SetNumberProperty(p, "n", 1));
  EXPECT_EQ(GetNumberProperty(p, "n", 7), 7);
  EXPECT_NE(GetGlobalProperties(), 0u);
  EXPECT_EQ(GetGlobalProperties(), GetGlobalProperties());
}

// Follows three owned pointers, logging the integer behind each as its cleanup runs.
TEST(Properties, CleanupRunsOnceWhenTheValueGoes) {
  std::vector<int> cleaned;
  auto cleanup = [](void* u, void* value) { static_cast<std::vector<int>*>(u)->push_back(*static_cast<int*>(value)); };
  int a = 1, b = 2, c = 3;
  PropertiesID p = CreateProperties();
  SetPointerPropertyWithCleanup(p, "x", &a, cleanup, &cleaned);
  SetPointerPropertyWithCleanup(p, "x", &b, cleanup, &cleaned);  // replaces a
  SetPointerPropertyWithCleanup(p, "y", &c, cleanup, &cleaned);
  PropertiesID q = CreateProperties();
  // The copy succeeds as a whole although it leaves out the pointers that have a cleanup. Copying
  // them would let two sets release the same value.
  EXPECT_TRUE(CopyProperties(p, q));
  EXPECT_FALSE(HasProperty(q, "x"));  // owned pointers stay with their set
  // Only the replaced value 1 is gone so far; the copy released nothing.
  EXPECT_EQ(cleaned, std::vector<int>{1});
  DestroyProperties(p);
  // Destroying the set releases what it still held: 2 under "x", then 3 under "y".
  EXPECT_EQ(cleaned, (std::vector<int>{1, 2, 3}));
  DestroyProperties(q);
  EXPECT_EQ(cleaned.size(), 3u);
}

TEST(Properties, LockHoldsOtherThreadsOut) {
  PropertiesID p = CreateProperties();
  ASSERT_TRUE(LockProperties(p));
  // This must not block, so the lock can be taken again by the thread that holds it.
  SetNumberProperty(p, "n", 1);  // the holder itself may write
  bool wrote = false;
  // The thread's write has to wait for UnlockProperties, so the read below finds 1 whether or not
  // the thread has started yet.
  std::thread t([&] {
    SetNumberProperty(p, "n", 2);
    wrote = true;
  });
  EXPECT_EQ(GetNumberProperty(p, "n", 0), 1);
  UnlockProperties(p);
  // `wrote` is a plain bool; joining first is what makes reading it from this thread well defined.
  t.join();
  EXPECT_TRUE(wrote);
  EXPECT_EQ(GetNumberProperty(p, "n", 0), 2);
  DestroyProperties(p);
}

// Hints belong to the whole process, not to this test. Each is read back through the layer, so any
// translation must undo itself.
TEST(Hints, Sdl3NamesReachSdl2) {
  // Passed through as they are.
  EXPECT_TRUE(SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1"));
  EXPECT_STREQ(GetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS"), "1");
  EXPECT_TRUE(GetHintBoolean("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", false));
  // Renamed, and renamed with the opposite sense.
  EXPECT_TRUE(SetHint("SDL_ORIENTATIONS", "LandscapeLeft LandscapeRight"));
  EXPECT_STREQ(GetHint("SDL_ORIENTATIONS"), "LandscapeLeft LandscapeRight");
  // Stored in the opposite sense underneath, yet "0" must still read as false here.
  EXPECT_TRUE(SetHint("SDL_WINDOW_ACTIVATE_WHEN_SHOWN", "0"));
  EXPECT_FALSE(GetHintBoolean("SDL_WINDOW_ACTIVATE_WHEN_SHOWN", true));
  EXPECT_EQ(GetHint("SDL_NO_SUCH_HINT_SET"), nullptr);
  // An unset hint gives the caller's default, which is true here to tell it from a plain false.
  EXPECT_TRUE(GetHintBoolean("SDL_NO_SUCH_HINT_SET", true));
  // An override holds against a normal setting.
  EXPECT_TRUE(SetHintWithPriority("SDL_TOUCH_MOUSE_EVENTS", "0", HINT_OVERRIDE));
  EXPECT_FALSE(SetHint("SDL_TOUCH_MOUSE_EVENTS", "1"));
  EXPECT_NE(std::string(GetError()).find("SDL_TOUCH_MOUSE_EVENTS"), std::string::npos);
  EXPECT_STREQ(GetHint("SDL_TOUCH_MOUSE_EVENTS"), "0");
  // Resetting also lifts a value set with override priority, and no value is left afterwards.
  EXPECT_TRUE(ResetHint("SDL_TOUCH_MOUSE_EVENTS"));
  EXPECT_EQ(GetHint("SDL_TOUCH_MOUSE_EVENTS"), nullptr);
  EXPECT_FALSE(SetHint("", "1"));
}

}  // namespace
