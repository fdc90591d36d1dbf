// The record's key rules, name functions and give-lists.
#include "runtime/settings/settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "child.h"
#include "runtime/settings/testing.h"

namespace rt::settings {
namespace {

using Getter = std::function<std::string(const Settings&)>;

template <typename T>
Getter field(T Settings::*m) {
  // The getter keeps the member pointer and not a record, so it can be built before the settings
  // are reset and then read whatever record it is handed.
  return [m](const Settings& s) {
    // The choice has to be made at compile time: the integer cast in the other branch would not
    // compile for std::string.
    if constexpr (std::is_same_v<T, std::string>)
      return s.*m;
    else
      return std::to_string((long long)(s.*m));
  };
}

// The counterpart of field() for the two hotkey arrays, where an index is needed and a plain
// member pointer would not do. The index is not checked, so i must lie below kHotkeyCount.
Getter hotkey(int i, bool pad) {
  return [i, pad](const Settings& s) { return pad ? s.hotkey_pad[i] : s.hotkey_keys[i]; };
}

// One row of the rule table. A case with two lines uses the first to move the field off its
// default, so that the second shows whether a bad value is ignored or replaces what was there.
// With fps=144 then fps=75 the answer stays 144; with fps=75 alone, an ignored line would look the
// same as a reset to the default.
struct Case {
  std::vector<std::string> lines;  // applied in order to the defaults
  Getter get;
  std::string want;
};

// Builds two cases for each flag from two arrays matched by position: 40 flags give 80 cases. A
// new flag goes at the same place in both arrays.
std::vector<Case> boolCases() {
  bool Settings::*const keys[] = {
      &Settings::launcher,        &Settings::fullscreen,         &Settings::show_fps,
      &Settings::ubershaders,     &Settings::precompile_shaders, &Settings::full_cpu_speed,
      &Settings::hud_edges,       &Settings::no_letterbox,       &Settings::crawl_shade,
      &Settings::tile_menus,      &Settings::game_dither,        &Settings::background_audio,
      &Settings::check_updates,   &Settings::discord_presence,   &Settings::skip_logos,
      &Settings::fast_disc,       &Settings::invincible,         &Settings::pass_torture,
      &Settings::infinite_ammo,   &Settings::infinite_o2,        &Settings::infinite_grip,
      &Settings::no_reload,       &Settings::stealth_suit,       &Settings::bandana,
      &Settings::max_grip,        &Settings::radar_alert,        &Settings::rank_low_time,
      &Settings::rank_no_saves,   &Settings::rank_no_continues,  &Settings::rank_999_kills,
      &Settings::rank_no_rations, &Settings::achievements,       &Settings::ra_notifications,
      &Settings::ra_encore,       &Settings::custom_textures,    &Settings::prefetch_textures,
      &Settings::gyro_invert_y,   &Settings::touch_controls,     &Settings::invert_y,
      &Settings::diagonal_run};
  // The names as written in a settings line, in the order of the member pointers above.
  const char* const names[] = {
      "launcher",          "fullscreen",       "show_fps",         "ubershaders",       "precompile_shaders",
      "full_cpu_speed",    "hud_edges",        "no_letterbox",     "crawl_shade",       "tile_menus",
      "game_dither",       "background_audio", "check_updates",    "discord_presence",  "skip_logos",
      "fast_disc",         "invincible",       "pass_torture",     "infinite_ammo",     "infinite_o2",
      "infinite_grip",     "no_reload",        "stealth_suit",     "bandana",           "max_grip",
      "radar_alert",       "rank_low_time",    "rank_no_saves",    "rank_no_continues", "rank_999_kills",
      "rank_no_rations",   "achievements",     "ra_notifications", "ra_encore",         "custom_textures",
      "prefetch_textures", "gyro_invert_y",    "touch_controls",   "invert_y",          "diagonal_run"};
  // This catches an entry added to one array and not the other. It cannot catch two entries in a
  // different order; that shows up as failing cases, because the line then sets another field than
  // the one read.
  static_assert(std::size(keys) == std::size(names));
  std::vector<Case> out;
  for (size_t i = 0; i < std::size(keys); ++i) {
    std::string k = names[i];
    // Each key both ways, so a default cannot pass for a parsed value.
    out.push_back({{k + "=0", k + "=yes"}, field(keys[i]), "1"});
    // "True" with a capital is not one of the accepted words, and for a flag an unaccepted word
    // means off; it is not ignored. The flag therefore goes from 1 to 0 here.
    out.push_back({{k + "=1", k + "=True"}, field(keys[i]), "0"});
  }
  return out;
}

// The table shows that a bad value is handled differently from key to key. Some keys keep the old
// value: resolution=7 after 3 leaves 3, and speakers=mono after 7.1 leaves 3. Some go to the
// nearest limit: volume=101 gives 100. Others fall back to a fixed value: start_disc=3 after 2
// gives 1, and button_layout=kvr2 after gamecube gives 0. Check which group a key belongs to
// before changing its parsing, since moving it to another group changes what an existing settings
// text means.
std::vector<Case> ruleCases() {
  // Some expected values need working out. Anisotropy rounds down to a power of two between 1 and
  // 16, so 3 gives 2, 15 gives 8 and 1000 gives 16. Text with no leading number counts as 0 and is
  // then clamped, so mouse_speed=abc gives the lower limit 25, while 250x reads as 250. Give-lists
  // become bit masks: ration is bit 0 and keycard bit 12, together 4097. With a blank after the
  // comma the same list yields bit 0 alone, so blanks inside a list matter.
  std::vector<Case> c = {
      // bool words: exact and case-sensitive
      {{"fullscreen=1"}, field(&Settings::fullscreen), "1"},
      {{"fullscreen=true"}, field(&Settings::fullscreen), "1"},
      {{"fullscreen=on"}, field(&Settings::fullscreen), "1"},
      {{"fullscreen=yes"}, field(&Settings::fullscreen), "1"},
      {{"fullscreen=True"}, field(&Settings::fullscreen), "0"},
      {{"fullscreen=2"}, field(&Settings::fullscreen), "0"},
      {{"launcher="}, field(&Settings::launcher), "0"},
      // texts unchanged
      {{"disc_path=/games/Caldrith (disc 1).rvz"}, field(&Settings::disc_path), "/games/Caldrith (disc 1).rvz"},
      {{"disc_path=/a=b/c=d.iso"}, field(&Settings::disc_path), "/a=b/c=d.iso"},
      {{"disc2_path=/d2.iso"}, field(&Settings::disc2_path), "/d2.iso"},
      {{"ra_user=corvin"}, field(&Settings::ra_user), "corvin"},
      {{"ra_token=abc123"}, field(&Settings::ra_token), "abc123"},
      {{"textures_folder=/t"}, field(&Settings::textures_folder), "/t"},
      {{"mods_off=a|b"}, field(&Settings::mods_off), "a|b"},
      {{"gyro_button=paddle1"}, field(&Settings::gyro_button), "paddle1"},
      {{"gyro_button="}, field(&Settings::gyro_button), ""},
      {{"touch_layout=dpad=0.1,0.8,1"}, field(&Settings::touch_layout), "dpad=0.1,0.8,1"},
      // ranges kept or ignored
      {{"resolution=3"}, field(&Settings::resolution), "3"},
      {{"resolution=3", "resolution=7"}, field(&Settings::resolution), "3"},
      {{"resolution=3", "resolution=-1"}, field(&Settings::resolution), "3"},
      {{"aspect=6"}, field(&Settings::aspect), "6"},
      {{"aspect=6", "aspect=7"}, field(&Settings::aspect), "6"},
      {{"gyro=4"}, field(&Settings::gyro), "4"},
      {{"gyro=4", "gyro=5"}, field(&Settings::gyro), "4"},
      // fps set
      {{"fps=90"}, field(&Settings::fps), "90"},
      {{"fps=120"}, field(&Settings::fps), "120"},
      {{"fps=144"}, field(&Settings::fps), "144"},
      {{"fps=144", "fps=75"}, field(&Settings::fps), "144"},
      {{"fps=144", "fps=60"}, field(&Settings::fps), "60"},
      // msaa
      {{"msaa=2"}, field(&Settings::msaa), "1"},
      {{"msaa=4"}, field(&Settings::msaa), "4"},
      {{"msaa=8"}, field(&Settings::msaa), "4"},
      {{"msaa=8", "msaa=x"}, field(&Settings::msaa), "1"},
      // anisotropy powers
      {{"anisotropy=0"}, field(&Settings::anisotropy), "1"},
      {{"anisotropy=-4"}, field(&Settings::anisotropy), "1"},
      {{"anisotropy=2"}, field(&Settings::anisotropy), "2"},
      {{"anisotropy=3"}, field(&Settings::anisotropy), "2"},
      {{"anisotropy=5"}, field(&Settings::anisotropy), "4"},
      {{"anisotropy=15"}, field(&Settings::anisotropy), "8"},
      {{"anisotropy=16"}, field(&Settings::anisotropy), "16"},
      {{"anisotropy=1000"}, field(&Settings::anisotropy), "16"},
      // clamps; numbers as atoi reads them
      {{"mouse_speed=abc"}, field(&Settings::mouse_speed), "25"},
      {{"mouse_speed=250x"}, field(&Settings::mouse_speed), "250"},
      {{"mouse_speed=9999"}, field(&Settings::mouse_speed), "400"},
      {{"mouse_speed=99999999999999999999"}, field(&Settings::mouse_speed), "400"},
      {{"crt_gamma=-5"}, field(&Settings::crt_gamma), "0"},
      {{"crt_gamma=201"}, field(&Settings::crt_gamma), "200"},
      {{"crt_gamma=+150"}, field(&Settings::crt_gamma), "150"},
      {{"volume=101"}, field(&Settings::volume), "100"},
      {{"volume=-1"}, field(&Settings::volume), "0"},
      {{"volume=40"}, field(&Settings::volume), "40"},
      {{"stick_deadzone=51"}, field(&Settings::stick_deadzone), "50"},
      {{"cstick_deadzone=-1"}, field(&Settings::cstick_deadzone), "0"},
      {{"stick_sensitivity=24"}, field(&Settings::stick_sensitivity), "25"},
      {{"cstick_sensitivity=201"}, field(&Settings::cstick_sensitivity), "200"},
      {{"gyro_speed_x=9"}, field(&Settings::gyro_speed_x), "10"},
      {{"gyro_speed_y=401"}, field(&Settings::gyro_speed_y), "400"},
      {{"touch_size=59"}, field(&Settings::touch_size), "60"},
      {{"touch_size=161"}, field(&Settings::touch_size), "160"},
      {{"touch_opacity=19"}, field(&Settings::touch_opacity), "20"},
      {{"touch_opacity=101"}, field(&Settings::touch_opacity), "100"},
      {{"state_slot=0"}, field(&Settings::state_slot), "1"},
      {{"state_slot=9"}, field(&Settings::state_slot), "8"},
      {{"controller_port=0"}, field(&Settings::controller_port), "1"},
      {{"controller_port=5"}, field(&Settings::controller_port), "4"},
      {{"controller_port=3"}, field(&Settings::controller_port), "3"},
      {{"start_disc=2"}, field(&Settings::start_disc), "2"},
      {{"start_disc=2", "start_disc=3"}, field(&Settings::start_disc), "1"},
      // words
      {{"button_layout=gamecube"}, field(&Settings::button_layout), "1"},
      {{"button_layout=gamecube", "button_layout=kvr2"}, field(&Settings::button_layout), "0"},
      {{"button_layout=gamecube", "button_layout=GameCube"}, field(&Settings::button_layout), "0"},
      {{"keyboard_layout=gamecube"}, field(&Settings::keyboard_layout), "2"},
      {{"keyboard_layout=tr_a"}, field(&Settings::keyboard_layout), "1"},
      {{"keyboard_layout=tr_a", "keyboard_layout=xyz"}, field(&Settings::keyboard_layout), "0"},
      {{"lower_weapon=off"}, field(&Settings::lower_weapon), "0"},
      {{"lower_weapon=r3"}, field(&Settings::lower_weapon), "2"},
      {{"lower_weapon=both"}, field(&Settings::lower_weapon), "3"},
      {{"lower_weapon=both", "lower_weapon=l3"}, field(&Settings::lower_weapon), "1"},
      {{"lower_weapon=OFF"}, field(&Settings::lower_weapon), "1"},
      {{"speakers=stereo"}, field(&Settings::speakers), "1"},
      {{"speakers=5.1"}, field(&Settings::speakers), "2"},
      {{"speakers=7.1"}, field(&Settings::speakers), "3"},
      {{"speakers=7.1", "speakers=auto"}, field(&Settings::speakers), "0"},
      {{"speakers=7.1", "speakers=mono"}, field(&Settings::speakers), "3"},
      {{"button_prompts=xbox"}, field(&Settings::button_prompts), "1"},
      {{"button_prompts=playstation"}, field(&Settings::button_prompts), "2"},
      {{"button_prompts=gamecube"}, field(&Settings::button_prompts), "3"},
      {{"button_prompts=gamecube", "button_prompts=auto"}, field(&Settings::button_prompts), "0"},
      {{"button_prompts=gamecube", "button_prompts=Xbox"}, field(&Settings::button_prompts), "3"},
      {{"stick_curve=smooth"}, field(&Settings::stick_curve), "0"},
      {{"stick_curve=linear"}, field(&Settings::stick_curve), "1"},
      {{"stick_curve=linear", "stick_curve=gamecube"}, field(&Settings::stick_curve), "2"},
      {{"stick_curve=linear", "stick_curve=cubic"}, field(&Settings::stick_curve), "1"},
      {{"vesperine_card=pellucid"}, field(&Settings::vesperine_card), "0"},
      {{"vesperine_card=none"}, field(&Settings::vesperine_card), "5"},
      {{"vesperine_card=all", "vesperine_card=card"}, field(&Settings::vesperine_card), "-1"},
      {{"vesperine_card=nocthera", "vesperine_card=3"}, field(&Settings::vesperine_card), "3"},
      {{"vesperine_saves=many"}, field(&Settings::vesperine_saves), "1"},
      {{"vesperine_saves=few"}, field(&Settings::vesperine_saves), "0"},
      {{"vesperine_saves=few", "vesperine_saves=lots"}, field(&Settings::vesperine_saves), "0"},
      {{"pal_key=hot"}, field(&Settings::pal_key), "3"},
      {{"pal_key=none"}, field(&Settings::pal_key), "0"},
      {{"pal_key=cold", "pal_key=game"}, field(&Settings::pal_key), "-1"},
      {{"pal_key=warm", "pal_key=Warm"}, field(&Settings::pal_key), "1"},
      // give-lists: the result replaces the field
      {{"cheat_items=ration+keycard"}, field(&Settings::cheat_items), std::to_string(1ull | 1ull << 12)},
      {{"cheat_items=ration, keycard"}, field(&Settings::cheat_items), "1"},
      {{"cheat_items=ration,,keycard,"}, field(&Settings::cheat_items), std::to_string(1ull | 1ull << 12)},
      {{"cheat_items=radio", "cheat_items=nothing"}, field(&Settings::cheat_items), "0"},
      {{"cheat_weapons=pistol+launcher"}, field(&Settings::cheat_weapons), std::to_string(1u | 1u << 13)},
      // older keys
      {{"color_correction=1", "crt_gamma=50", "color_correction=1"}, field(&Settings::crt_gamma), "100"},
      {{"color_correction=0"}, field(&Settings::crt_gamma), "0"},
      {{"xbox_buttons=0"}, field(&Settings::button_prompts), "3"},
      {{"xbox_buttons=0", "xbox_buttons=1"}, field(&Settings::button_prompts), "0"},
      // hotkeys
      {{"hotkey_save_state_keys="}, hotkey(0, false), ""},
      {{"hotkey_log_marker_pad=a + b"}, hotkey(5, true), "a + b"},
      {{"hotkey_next_slot_keys=Ctrl + N"}, hotkey(2, false), "Ctrl + N"},
      // line syntax
      {{"  fps \t=  90  "}, field(&Settings::fps), "90"},
      {{"fps=90\r\n"}, field(&Settings::fps), "90"},
      {{"[fps=90]"}, field(&Settings::fps), "60"},
      {{";fps=90"}, field(&Settings::fps), "60"},
      {{"  # fps=90"}, field(&Settings::fps), "60"},
      {{"fps 90"}, field(&Settings::fps), "60"},
      {{"FPS=90"}, field(&Settings::fps), "60"},
  };
  // The returned vector lives until the loop ends, and the reference is not const, so each case
  // can be moved out of it instead of copied.
  for (Case& b : boolCases()) c.push_back(std::move(b));
  return c;
}

// Runs each case from the defaults through parseLine and compares one field. The expectation does
// not stop the loop, so one run reports all the failing rows.
TEST(SettingsKeys, EveryRule) {
  for (const Case& c : ruleCases()) {
    // The record is shared by the whole process. Without this reset a case would start from what
    // the previous one left, and the rows that expect a default, such as "FPS=90" giving 60, would
    // depend on the order of the table.
    resetForTest();
    // Some rows make the parser print messages, which would clutter the test output; they are
    // captured and dropped. GoogleTest allows one stderr capture at a time, so it has to be closed
    // before the next case opens another.
    testing::internal::CaptureStderr();
    for (const std::string& line : c.lines) parseLine(line);
    testing::internal::GetCapturedStderr();
    // Names the failing case by its input, for example "[fps=144] [fps=75] ", as the rows have no
    // names of their own. The brackets make leading and trailing blanks visible.
    std::string what;
    for (const std::string& l : c.lines) what += "[" + l + "] ";
    EXPECT_EQ(c.get(get()), c.want) << what;
  }
}

// Separates lines that are dropped silently from those that are reported. The first two keys and
// the line without an equals sign print nothing. The other three are reported in order, with
// blanks around the key removed, and "=5" counts as an unknown key with an empty name.
TEST(SettingsKeys, IgnoredKeysAndUnknownKeysChangeNothing) {
  resetForTest();
  testing::internal::CaptureStderr();
  parseLine("skip_cutscenes=1");
  parseLine("bumper_clicks=1");
  parseLine(" Volume = 3 ");
  parseLine("hotkey_save_state=F1");
  parseLine("no equals sign");
  parseLine("=5");
  // The exact comparison below also proves that nothing else was printed, so a new message for any
  // of these six lines makes it fail.
  std::string err = qvtest::stripStamps(testing::internal::GetCapturedStderr());
  // Compares the whole record, so a change to any field that its equality covers is noticed, not
  // just to the fields these keys resemble.
  EXPECT_TRUE(get() == Settings{});
  EXPECT_EQ(err, "unknown setting 'Volume'\nunknown setting 'hotkey_save_state'\nunknown setting ''\n");
}

// The two ends follow different rules: spaces and tabs go from the front, while carriage returns
// and line feeds go as well from the back. That is why "\n x" stays as it is, yet " \r\n\t "
// becomes empty: trimming from the back alone already removes all of it.
TEST(SettingsKeys, Trim) {
  EXPECT_EQ(trim(" \t a b \t\r\n"), "a b");
  EXPECT_EQ(trim("\n x"), "\n x") << "leading line feeds are not blanks";
  EXPECT_EQ(trim(" \r\n\t "), "");
  EXPECT_EQ(trim(""), "");
}

// Casts numbers past the last enumerator on purpose, because the name functions must return a
// usable string for them too. The answer differs by function: resolution, aspect and gyro mode
// give "?", while speakers, button prompts and stick curve give the name of value 0.
TEST(SettingsNames, LabelsAndValues) {
  EXPECT_STREQ(resolutionName(Resolution(0)), "Window size");
  EXPECT_STREQ(resolutionName(Resolution(1)), "480p (native)");
  EXPECT_STREQ(resolutionName(Resolution(2)), "960p (2x)");
  EXPECT_STREQ(resolutionName(Resolution(3)), "1440p (3x)");
  EXPECT_STREQ(resolutionName(Resolution(4)), "2160p (4K)");
  EXPECT_STREQ(resolutionName(Resolution(5)), "?");
  // The last entry belongs to a value one past the valid range, as in the other arrays of this
  // test. A new enumerator needs its label inserted before that entry and the loop limit raised.
  const char* aspects[] = {"4:3 (original)", "16:9 widescreen",    "16:10", "21:9 ultrawide", "32:9 super ultrawide",
                           "Match window",   "48:9 triple screen", "?"};
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(aspectName(Aspect(i)), aspects[i]);
  EXPECT_STREQ(aspectName(Aspect(-1)), "?");
  const char* speakers[] = {"auto", "stereo", "5.1", "7.1", "auto"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(speakersName(Speakers(i)), speakers[i]);
  EXPECT_STREQ(keyboardLayoutName(0), "tr_b");
  EXPECT_STREQ(keyboardLayoutName(1), "tr_a");
  EXPECT_STREQ(keyboardLayoutName(2), "gamecube");
  EXPECT_STREQ(keyboardLayoutName(3), "tr_b");
  // This function takes the number from either side of its range and uses the nearest end: -3
  // reads as "off" and 9 as "both".
  EXPECT_STREQ(lowerWeaponName(-3), "off");
  EXPECT_STREQ(lowerWeaponName(1), "l3");
  EXPECT_STREQ(lowerWeaponName(2), "r3");
  EXPECT_STREQ(lowerWeaponName(9), "both");
  const char* prompts[] = {"auto", "xbox", "playstation", "gamecube", "auto"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(buttonPromptsName(ButtonPrompts(i)), prompts[i]);
  const char* curves[] = {"smooth", "linear", "gamecube", "smooth"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(stickCurveName(StickCurve(i)), curves[i]);
  const char* gyros[] = {"Off", "Always on", "While held", "Button toggles", "Off while held", "?"};
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(gyroModeName(GyroMode(i)), gyros[i]);

  // Multiples of the native 480 lines: 2160p is 2160 / 480 = 4.5. Window size has no fixed
  // multiple and gives 0, and so does an unknown value. Each of these numbers is exact in binary,
  // so plain equality is enough.
  const float scales[] = {0.0f, 1.0f, 2.0f, 3.0f, 4.5f, 0.0f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(resolutionScale(Resolution(i)), scales[i]) << i;
  // Width divided by height. "Match window" gives -1, which cannot be a real ratio, so a caller
  // has to test for it before using the result. An unknown value gives 4:3. Thirds and ninths are
  // not exact in binary, hence the tolerant comparison below.
  const float values[] = {4.0f / 3, 16.0f / 9, 1.6f, 64.0f / 27, 32.0f / 9, -1.0f, 48.0f / 9, 4.0f / 3};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(aspectValue(Aspect(i)), values[i]) << i;
}

// Overwrites the first pad entry and the last keyboard entry in the live record, then checks that
// hotkeyDefault still gives the built-in texts. Defaults read from the live record would return
// "a" and "b" here.
TEST(SettingsNames, HotkeyDefaultsSurviveChanges) {
  resetForTest();
  get().hotkey_pad[0] = "a";
  get().hotkey_keys[5] = "b";
  const char* pads[] = {"back + rightshoulder", "back + leftshoulder", "back + dpright",
                        "back + dpleft",        "back + dpup",         "back + dpdown"};
  const char* keys[] = {"F5", "F8", "F7", "F6", "F9", "F10"};
  // Both arrays above need an entry for every index below kHotkeyCount, so a new hotkey must be
  // added to them as well.
  for (int i = 0; i < kHotkeyCount; ++i) {
    EXPECT_STREQ(hotkeyDefault(i, true), pads[i]);
    EXPECT_STREQ(hotkeyDefault(i, false), keys[i]);
  }
  // An index outside the range gives an empty string and not a null pointer, which EXPECT_STREQ
  // tells apart.
  EXPECT_STREQ(hotkeyDefault(6, true), "");
  EXPECT_STREQ(hotkeyDefault(-1, false), "");
  // Removes "a" and "b" from the shared record, so that later tests in the same process do not
  // start with them.
  resetForTest();
}

// Pins the id and amount of each row in order, then the conversion between a list of keys and a
// bit mask. Ids and bits are separate numberings: the item ids have gaps and run from 1 to 41,
// while the 21 items fill bits 0 to 20.
TEST(SettingsGive, ListsAndNames) {
  const int itemRows[][2] = {{1, 5},  {3, 1},  {4, 10}, {5, 10}, {7, 1},  {9, 1},   {11, 1},
                             {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 1}, {18, 99}, {20, 1},
                             {22, 1}, {23, 1}, {24, 1}, {25, 1}, {29, 1}, {34, 1},  {41, 1}};
  const int weaponRows[][2] = {{1, 46},  {3, 61},  {4, 61},   {6, 40},  {7, 40},   {8, 16},  {9, 16},
                               {10, 20}, {11, 20}, {16, 100}, {17, 20}, {18, 211}, {19, 61}, {21, 5}};
  // The calls below pass 21 and 14 as row counts, and the expected arrays have exactly that many
  // rows. A row added to either table stops the build here until the expected values are extended
  // too.
  static_assert(std::size(cheats::kItems) == 21 && std::size(cheats::kWeapons) == 14);
  // Takes a pointer and a count because the two tables differ in length. The set of keys is new
  // for each call, so a key must be unique within its own list but may appear in both.
  auto check = [](const cheats::Give* rows, size_t n, const int(*want)[2]) {
    std::set<std::string> keys;
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(rows[i].id, want[i][0]) << i;
      EXPECT_EQ(rows[i].amount, want[i][1]) << i;
      std::string k = rows[i].key;
      EXPECT_FALSE(k.empty());
      // Keys may hold lower-case letters, digits and underscores. A comma or a plus inside a key
      // would split it in two when a list is read, and a capital or a blank is refused as well.
      EXPECT_EQ(k.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos) << k;
      EXPECT_TRUE(keys.insert(k).second) << "duplicate " << k;
      EXPECT_STRNE(rows[i].label, "");
    }
  };
  check(cheats::kItems, 21, itemRows);
  check(cheats::kWeapons, 14, weaponRows);

  // Every key reads back to its own bit, and namesOf inverts parseNames.
  std::string all = namesOf(~0ull, cheats::kItems);
  // Bits beyond the last row add no names: all 64 are set going in, and 2^21 - 1 = 2097151 comes
  // back, one bit for each of the 21 items.
  EXPECT_EQ(parseNames(all, cheats::kItems), (1ull << 21) - 1);
  EXPECT_EQ(namesOf(0, cheats::kWeapons), "");
  // One of these keys is the beginning of the other, so this pair fails if keys are matched by
  // prefix instead of as whole words. Bits 2 and 11 make 4 + 2048 = 2052; names come out in bit
  // order, joined by commas, while the line below reads them in the opposite order with a plus.
  EXPECT_EQ(namesOf(1u << 2 | 1u << 11, cheats::kWeapons), "tessor,tessort");
  EXPECT_EQ(parseNames("tessort+tessor", cheats::kWeapons), 1u << 2 | 1u << 11);
  EXPECT_EQ(parseNames("", cheats::kWeapons), 0u);
}

}  // namespace
}  // namespace rt::settings
