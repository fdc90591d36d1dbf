// The record, its name and value functions, and the rule of each key.
#include "runtime/settings/settings.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "runtime/base/log.h"

namespace rt::settings {

namespace {

Settings s_settings;
// Holds the member initialisers' values and is never written, so hotkeyDefault can hand out
// pointers into its strings.
const Settings kDefaults;

// As atoi reads it (blanks, sign, leading digits; none gives 0), without its
// undefined overflow.
int number(const std::string& text) {
  // strtol stops at the first character that is not a digit and saturates at the limits of long.
  // Where long is wider than int, the checks below do the rest: "3000000000" becomes 2147483647,
  // and "12abc" gives 12.
  long v = strtol(text.c_str(), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return int(v);
}

int clampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Index of `text` in `words`, or -1.
template <size_t N>
int wordIndex(const std::string& text, const char* const (&words)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (text == words[i]) return int(i);
  return -1;
}

using Apply = void (*)(Settings&, const std::string&);

// One settings.ini key and the function that applies its text. The setter templates below all
// instantiate to the plain Apply signature, so they fit the table without captures or allocation.
struct Key {
  const char* name;
  Apply apply;
};

// The field is a template argument, so each instance is a separate function bound to one member.
// Text that parseBool does not accept sets the field to false; it does not keep the old value.
template <bool Settings::*F>
void setBool(Settings& s, const std::string& v) {
  s.*F = parseBool(v);
}

// Takes the text unchecked, already trimmed by parseLine; an empty value empties the field.
template <std::string Settings::*F>
void setText(Settings& s, const std::string& v) {
  s.*F = v;
}

// Unlike setInRange, this always writes. For mouse_speed (25 to 400), "900" is stored as 400, and
// "abc" reads as 0 and is stored as 25.
template <int Settings::*F, int Lo, int Hi>
void setClamped(Settings& s, const std::string& v) {
  s.*F = clampInt(number(v), Lo, Hi);
}

// A number in Lo..Hi is stored; any other leaves the field as it was.
template <typename E, E Settings::*F, int Lo, int Hi>
void setInRange(Settings& s, const std::string& v) {
  // Text without digits reads as 0, which is in range for each key that uses this setter, so it
  // selects value 0. For gyro (0 to 4), "5" changes nothing.
  int n = number(v);
  if (n >= Lo && n <= Hi) s.*F = E(n);
}

// One of the words (stored as its index plus First); other text is ignored.
template <typename E, E Settings::*F, const char* const* Words, size_t N, int First>
void setWord(Settings& s, const std::string& v) {
  // `First` is the value of the first word. pal_key uses -1, so "game" is stored as -1 and "hot",
  // at index 4, as 3. `Words` is a bare pointer, so N must not exceed the array's length.
  for (size_t i = 0; i < N; ++i)
    if (v == Words[i]) s.*F = E(int(i) + First);
}

// In these three lists a word's index is cast to its enum, so their order has to follow the
// enumerators. The words must also match those returned by speakersName, buttonPromptsName and
// stickCurveName, or a value written by name would not read back.
constexpr const char* kSpeakerWords[] = {"auto", "stereo", "5.1", "7.1"};
constexpr const char* kPromptWords[] = {"auto", "xbox", "playstation", "gamecube"};
constexpr const char* kCurveWords[] = {"smooth", "linear", "gamecube"};

// Accepts exactly these four rates; "75" leaves the current one in place.
void setFps(Settings& s, const std::string& v) {
  int n = number(v);
  if (n == 60 || n == 90 || n == 120 || n == 144) s.fps = n;
}

// There are only two outcomes: "8" gives 4, while "2" and text without digits give 1.
void setMsaa(Settings& s, const std::string& v) { s.msaa = number(v) >= 4 ? 4 : 1; }

// Rounds down to the nearest supported step: 12 becomes 8, 3 becomes 2, and 0 or less becomes 1.
void setAnisotropy(Settings& s, const std::string& v) {
  int n = number(v);
  s.anisotropy = n >= 16 ? 16 : n >= 8 ? 8 : n >= 4 ? 4 : n >= 2 ? 2 : 1;
}

void setStartDisc(Settings& s, const std::string& v) { s.start_disc = number(v) == 2 ? 2 : 1; }

void setButtonLayout(Settings& s, const std::string& v) { s.button_layout = v == "gamecube" ? 1 : 0; }

// The reverse of keyboardLayoutName. Any word other than "gamecube" and "tr_a" gives 0, whose name
// is "tr_b".
void setKeyboardLayout(Settings& s, const std::string& v) {
  s.keyboard_layout = v == "gamecube" ? 2 : v == "tr_a" ? 1 : 0;
}

// The values are the indexes of the words in lowerWeaponName. "l3" has no test of its own: it
// falls to 1 together with unknown text.
void setLowerWeapon(Settings& s, const std::string& v) {
  s.lower_weapon = v == "off" ? 0 : v == "r3" ? 2 : v == "both" ? 3 : 1;
}

void setCheatItems(Settings& s, const std::string& v) { s.cheat_items = parseNames(v, cheats::kItems); }
// Row i of the list is bit i, so the 14 weapons need bits 0 to 13 and fit the 32-bit field. New
// rows belong at the end, because inserting one would move the bits after it.
void setCheatWeapons(Settings& s, const std::string& v) { s.cheat_weapons = uint32_t(parseNames(v, cheats::kWeapons)); }

// Keys of older versions.
void setColorCorrection(Settings& s, const std::string& v) { s.crt_gamma = parseBool(v) ? 100 : 0; }
// Writes the same field as button_prompts, so when a file has both keys, the later line wins.
void setXboxButtons(Settings& s, const std::string& v) {
  s.button_prompts = parseBool(v) ? ButtonPrompts::Auto : ButtonPrompts::GameCube;
}
// Keeps a retired key in the table, so that parseLine accepts it silently and does not log it as
// unknown.
void ignore(Settings&, const std::string&) {}

// parseLine compares names exactly and stops at the first match, so a second row with the same
// name would never run. The numbers in the setClamped and setInRange rows are the inclusive limits
// of each key.
const Key kKeys[] = {
    {"launcher", setBool<&Settings::launcher>},
    {"fullscreen", setBool<&Settings::fullscreen>},
    {"show_fps", setBool<&Settings::show_fps>},
    {"ubershaders", setBool<&Settings::ubershaders>},
    {"precompile_shaders", setBool<&Settings::precompile_shaders>},
    {"full_cpu_speed", setBool<&Settings::full_cpu_speed>},
    {"hud_edges", setBool<&Settings::hud_edges>},
    {"no_letterbox", setBool<&Settings::no_letterbox>},
    {"crawl_shade", setBool<&Settings::crawl_shade>},
    {"tile_menus", setBool<&Settings::tile_menus>},
    {"game_dither", setBool<&Settings::game_dither>},
    {"background_audio", setBool<&Settings::background_audio>},
    {"check_updates", setBool<&Settings::check_updates>},
    {"discord_presence", setBool<&Settings::discord_presence>},
    {"skip_logos", setBool<&Settings::skip_logos>},
    {"fast_disc", setBool<&Settings::fast_disc>},
    {"invincible", setBool<&Settings::invincible>},
    {"pass_torture", setBool<&Settings::pass_torture>},
    {"infinite_ammo", setBool<&Settings::infinite_ammo>},
    {"infinite_o2", setBool<&Settings::infinite_o2>},
    {"infinite_grip", setBool<&Settings::infinite_grip>},
    {"no_reload", setBool<&Settings::no_reload>},
    {"stealth_suit", setBool<&Settings::stealth_suit>},
    {"bandana", setBool<&Settings::bandana>},
    {"max_grip", setBool<&Settings::max_grip>},
    {"radar_alert", setBool<&Settings::radar_alert>},
    {"rank_low_time", setBool<&Settings::rank_low_time>},
    {"rank_no_saves", setBool<&Settings::rank_no_saves>},
    {"rank_no_continues", setBool<&Settings::rank_no_continues>},
    {"rank_999_kills", setBool<&Settings::rank_999_kills>},
    {"rank_no_rations", setBool<&Settings::rank_no_rations>},
    {"achievements", setBool<&Settings::achievements>},
    {"ra_notifications", setBool<&Settings::ra_notifications>},
    {"ra_encore", setBool<&Settings::ra_encore>},
    {"custom_textures", setBool<&Settings::custom_textures>},
    {"prefetch_textures", setBool<&Settings::prefetch_textures>},
    {"gyro_invert_y", setBool<&Settings::gyro_invert_y>},
    {"touch_controls", setBool<&Settings::touch_controls>},
    {"invert_y", setBool<&Settings::invert_y>},
    {"diagonal_run", setBool<&Settings::diagonal_run>},
    {"disc_path", setText<&Settings::disc_path>},
    {"disc2_path", setText<&Settings::disc2_path>},
    {"ra_user", setText<&Settings::ra_user>},
    {"ra_token", setText<&Settings::ra_token>},
    {"textures_folder", setText<&Settings::textures_folder>},
    {"mods_off", setText<&Settings::mods_off>},
    {"gyro_button", setText<&Settings::gyro_button>},
    {"touch_layout", setText<&Settings::touch_layout>},
    {"resolution", setInRange<Resolution, &Settings::resolution, 0, 4>},
    {"aspect", setInRange<Aspect, &Settings::aspect, 0, 6>},
    {"gyro", setInRange<GyroMode, &Settings::gyro, 0, 4>},
    {"fps", setFps},
    {"msaa", setMsaa},
    {"anisotropy", setAnisotropy},
    {"mouse_speed", setClamped<&Settings::mouse_speed, 25, 400>},
    {"crt_gamma", setClamped<&Settings::crt_gamma, 0, 200>},
    {"volume", setClamped<&Settings::volume, 0, 100>},
    {"stick_deadzone", setClamped<&Settings::stick_deadzone, 0, 50>},
    {"cstick_deadzone", setClamped<&Settings::cstick_deadzone, 0, 50>},
    {"stick_sensitivity", setClamped<&Settings::stick_sensitivity, 25, 200>},
    {"cstick_sensitivity", setClamped<&Settings::cstick_sensitivity, 25, 200>},
    {"gyro_speed_x", setClamped<&Settings::gyro_speed_x, 10, 400>},
    {"gyro_speed_y", setClamped<&Settings::gyro_speed_y, 10, 400>},
    {"touch_size", setClamped<&Settings::touch_size, 60, 160>},
    {"touch_opacity", setClamped<&Settings::touch_opacity, 20, 100>},
    {"state_slot", setClamped<&Settings::state_slot, 1, 8>},
    {"controller_port", setClamped<&Settings::controller_port, 1, 4>},
    {"start_disc", setStartDisc},
    {"button_layout", setButtonLayout},
    {"keyboard_layout", setKeyboardLayout},
    {"lower_weapon", setLowerWeapon},
    {"speakers", setWord<Speakers, &Settings::speakers, kSpeakerWords, 4, 0>},
    {"button_prompts", setWord<ButtonPrompts, &Settings::button_prompts, kPromptWords, 4, 0>},
    {"stick_curve", setWord<StickCurve, &Settings::stick_curve, kCurveWords, 3, 0>},
    {"vesperine_card", setWord<int, &Settings::vesperine_card, kVesperineCardNames, 7, -1>},
    {"vesperine_saves", setWord<int, &Settings::vesperine_saves, kVesperineSavesNames, 3, -1>},
    {"pal_key", setWord<int, &Settings::pal_key, cheats::kPalKeyNames, 5, -1>},
    {"cheat_items", setCheatItems},
    {"cheat_weapons", setCheatWeapons},
    {"color_correction", setColorCorrection},
    {"xbox_buttons", setXboxButtons},
    {"skip_cutscenes", ignore},
    {"bumper_clicks", ignore},
};

// Handles hotkey_<name>_pad and hotkey_<name>_keys, which are built from kHotkeyNames and so need
// no rows in kKeys. The binding text is stored unchecked; false means the key is not a hotkey.
bool applyHotkey(Settings& s, const std::string& key, const std::string& value) {
  for (int i = 0; i < kHotkeyCount; ++i) {
    std::string base = std::string("hotkey_") + kHotkeyNames[i];
    if (key == base + "_pad") {
      s.hotkey_pad[i] = value;
      return true;
    }
    if (key == base + "_keys") {
      s.hotkey_keys[i] = value;
      return true;
    }
  }
  return false;
}

}  // namespace

// Hands out the live record that parseLine fills, so a change through the reference is seen by
// every other holder.
Settings& get() { return s_settings; }

// The switch has no default, which lets the compiler warn about an enumerator without a name. "?"
// is left for a value cast from outside the enum.
const char* resolutionName(Resolution r) {
  switch (r) {
    case Resolution::Window:
      return "Window size";
    case Resolution::P480:
      return "480p (native)";
    case Resolution::P960:
      return "960p (2x)";
    case Resolution::P1440:
      return "1440p (3x)";
    case Resolution::P2160:
      return "2160p (4K)";
  }
  return "?";
}

const char* aspectName(Aspect a) {
  switch (a) {
    case Aspect::A4_3:
      return "4:3 (original)";
    case Aspect::A16_9:
      return "16:9 widescreen";
    case Aspect::A16_10:
      return "16:10";
    case Aspect::A21_9:
      return "21:9 ultrawide";
    case Aspect::A32_9:
      return "32:9 super ultrawide";
    case Aspect::Window:
      return "Match window";
    case Aspect::A48_9:
      return "48:9 triple screen";
  }
  return "?";
}

const char* speakersName(Speakers s) {
  switch (s) {
    case Speakers::Stereo:
      return "stereo";
    case Speakers::Surround51:
      return "5.1";
    case Speakers::Surround71:
      return "7.1";
    default:
      return "auto";
  }
}

const char* keyboardLayoutName(int layout) { return layout == 2 ? "gamecube" : layout == 1 ? "tr_a" : "tr_b"; }

const char* lowerWeaponName(int mode) {
  static const char* const kWords[] = {"off", "l3", "r3", "both"};
  // The clamp keeps the index inside the four words: 7 gives "both" and -1 gives "off".
  return kWords[clampInt(mode, 0, 3)];
}

const char* buttonPromptsName(ButtonPrompts p) {
  switch (p) {
    case ButtonPrompts::Xbox:
      return "xbox";
    case ButtonPrompts::PlayStation:
      return "playstation";
    case ButtonPrompts::GameCube:
      return "gamecube";
    default:
      return "auto";
  }
}

const char* stickCurveName(StickCurve c) {
  switch (c) {
    case StickCurve::Linear:
      return "linear";
    case StickCurve::GameCube:
      return "gamecube";
    default:
      return "smooth";
  }
}

const char* gyroModeName(GyroMode g) {
  switch (g) {
    case GyroMode::Off:
      return "Off";
    case GyroMode::Always:
      return "Always on";
    case GyroMode::WhileHeld:
      return "While held";
    case GyroMode::Toggle:
      return "Button toggles";
    case GyroMode::OffWhileHeld:
      return "Off while held";
  }
  return "?";
}

float resolutionScale(Resolution r) {
  switch (r) {
    case Resolution::P480:
      return 1.0f;
    case Resolution::P960:
      return 2.0f;
    case Resolution::P1440:
      return 3.0f;
    case Resolution::P2160:
      // The scale is relative to the native 480 lines: 2160 / 480 = 4.5.
      return 4.5f;
    default:
      // The window size has no fixed factor, so callers must handle 0 before multiplying or
      // dividing by it.
      return 0.0f;
  }
}

float aspectValue(Aspect a) {
  switch (a) {
    case Aspect::A16_9:
      return 16.0f / 9.0f;
    case Aspect::A16_10:
      return 1.6f;
    case Aspect::A21_9:
      // About 2.370, the shape of a 2560x1080 screen, rather than the 2.333 of a literal 21:9.
      return 64.0f / 27.0f;
    case Aspect::A32_9:
      return 32.0f / 9.0f;
    case Aspect::Window:
      // Not a ratio but a marker: the caller has to take the shape from the window itself.
      return -1.0f;
    case Aspect::A48_9:
      return 48.0f / 9.0f;
    default:
      return 4.0f / 3.0f;
  }
}

const char* hotkeyDefault(int hotkey, bool pad) {
  // An index out of range gives an empty string, never null, so the result can be used as text
  // unchecked.
  if (hotkey < 0 || hotkey >= kHotkeyCount) return "";
  return pad ? kDefaults.hotkey_pad[hotkey].c_str() : kDefaults.hotkey_keys[hotkey].c_str();
}

// Matching is exact and case-sensitive: "On" and "TRUE" are false, and so is a word with blanks
// around it, which is why parseLine trims first.
bool parseBool(const std::string& text) { return text == "1" || text == "true" || text == "on" || text == "yes"; }

std::string trim(std::string text) {
  size_t end = text.find_last_not_of(" \t\r\n");
  // If the text is all blanks, nothing is found and everything is erased, leaving the next search
  // an empty string. Otherwise the cut falls just after the last visible character, which also
  // removes the \r of a Windows line ending.
  text.erase(end == std::string::npos ? 0 : end + 1);
  size_t start = text.find_first_not_of(" \t");
  text.erase(0, start == std::string::npos ? text.size() : start);
  return text;
}

void parseLine(const std::string& line) {
  std::string text = trim(line);
  // Section headings are skipped like comments, so a key means the same under any heading.
  if (text.empty() || text[0] == '#' || text[0] == ';' || text[0] == '[') return;
  // Splits at the first '=', so a value may contain more of them: "disc_path = /a=b.iso" gives
  // "/a=b.iso". A '#' after the value is not a comment but part of it.
  size_t eq = text.find('=');
  if (eq == std::string::npos) return;
  std::string key = trim(text.substr(0, eq));
  std::string value = trim(text.substr(eq + 1));
  for (const Key& k : kKeys) {
    if (key == k.name) {
      k.apply(s_settings, value);
      return;
    }
  }
  // Tried only after the table, since each attempt builds the names of the hotkeys as strings.
  if (applyHotkey(s_settings, key, value)) return;
  // Logs the key but not its value, and the settings stay as they were.
  logf("config", "unknown setting '%s'", key.c_str());
}

}  // namespace rt::settings
