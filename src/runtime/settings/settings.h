#pragma once
// The player's choices: one process-wide record, each field named after its
// key in settings.ini.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/settings/give.h"

namespace rt::settings {

enum class Resolution : int32_t { Window = 0, P480 = 1, P960 = 2, P1440 = 3, P2160 = 4 };
enum class Aspect : int32_t { A4_3 = 0, A16_9 = 1, A16_10 = 2, A21_9 = 3, A32_9 = 4, Window = 5, A48_9 = 6 };
enum class Speakers : int32_t { Auto = 0, Stereo = 1, Surround51 = 2, Surround71 = 3 };
enum class ButtonPrompts : int32_t { Auto = 0, Xbox = 1, PlayStation = 2, GameCube = 3 };
enum class StickCurve : int32_t { Smooth = 0, Linear = 1, GameCube = 2 };
enum class GyroMode : int32_t { Off = 0, Always = 1, WhileHeld = 2, Toggle = 3, OffWhileHeld = 4 };

constexpr int kHotkeyCount = 6;
// Hotkey i reads the keys hotkey_<name>_pad and hotkey_<name>_keys.
inline constexpr const char* kHotkeyNames[kHotkeyCount] = {"save_state",    "load_state",      "next_slot",
                                                           "previous_slot", "toggle_textures", "log_marker"};

// vesperine_card -1..5 and vesperine_saves -1..1, as the file spells them.
inline constexpr const char* kVesperineCardNames[7] = {"card",     "pellucid", "solvane", "galewright",
                                                       "nocthera", "all",      "none"};
inline constexpr const char* kVesperineSavesNames[3] = {"game", "few", "many"};

struct Settings {
  bool launcher = true;
  bool check_updates = true;
  bool discord_presence = true;
  std::string disc_path;
  std::string disc2_path;
  bool fullscreen = false;
  Resolution resolution = Resolution::Window;
  Aspect aspect = Aspect::A4_3;
  bool hud_edges = true;
  int button_layout = 0;    // 0 kvr2, 1 gamecube
  int keyboard_layout = 0;  // 0 tr_b, 1 tr_a, 2 gamecube
  int lower_weapon = 1;     // 0 off, 1 l3, 2 r3, 3 both
  int mouse_speed = 100;    // percent
  bool tile_menus = true;
  bool game_dither = false;
  int crt_gamma = 100;  // percent
  int fps = 60;
  bool show_fps = false;
  int msaa = 1;  // sample count
  int anisotropy = 1;
  bool ubershaders = true;
  bool precompile_shaders = true;
  bool full_cpu_speed = true;
  int volume = 100;
  bool background_audio = true;
  Speakers speakers = Speakers::Auto;
  bool no_letterbox = false;
  bool crawl_shade = true;
  bool skip_logos = false;
  int controller_port = 1;
  int start_disc = 1;
  int vesperine_card = -1;   // -1..5, kVesperineCardNames
  int vesperine_saves = -1;  // -1..1, kVesperineSavesNames
  bool fast_disc = true;
  bool invincible = false;
  bool pass_torture = false;
  bool infinite_ammo = false;
  bool infinite_o2 = false;
  bool infinite_grip = false;
  bool no_reload = false;
  bool stealth_suit = false;
  bool bandana = false;
  uint64_t cheat_items = 0;    // bit i: row i of rt::cheats::kItems
  uint32_t cheat_weapons = 0;  // bit i: row i of rt::cheats::kWeapons
  int pal_key = -1;            // -1..3, rt::cheats::kPalKeyNames
  bool max_grip = false;
  bool radar_alert = false;
  bool rank_low_time = false;
  bool rank_no_saves = false;
  bool rank_no_continues = false;
  bool rank_999_kills = false;
  bool rank_no_rations = false;
  bool achievements = false;
  std::string ra_user;
  std::string ra_token;  // kept in the credential store, never in the file
  bool ra_notifications = true;
  bool ra_encore = false;
  bool custom_textures = true;
  bool prefetch_textures = false;
  std::string textures_folder;
  std::string mods_off;  // "|" between names
  ButtonPrompts button_prompts = ButtonPrompts::Auto;
  int stick_deadzone = 15;
  int cstick_deadzone = 15;
  int cstick_sensitivity = 100;
  int stick_sensitivity = 100;
  StickCurve stick_curve = StickCurve::GameCube;
  bool invert_y = false;
  bool diagonal_run = true;
  GyroMode gyro = GyroMode::Off;
  std::string gyro_button = "misc3";
  int gyro_speed_x = 100;
  int gyro_speed_y = 100;
  bool gyro_invert_y = false;
  bool touch_controls = true;
  int touch_size = 100;
  int touch_opacity = 100;
  std::string touch_layout;
  int state_slot = 1;
  // Indexed by kHotkeyNames: SDL gamepad button names and SDL key names, " + "
  // between those held together.
  std::string hotkey_pad[kHotkeyCount] = {"back + rightshoulder", "back + leftshoulder", "back + dpright",
                                          "back + dpleft",        "back + dpup",         "back + dpdown"};
  std::string hotkey_keys[kHotkeyCount] = {"F5", "F8", "F7", "F6", "F9", "F10"};

  bool operator==(const Settings&) const = default;
};

// The one live record. Not locked: loaded on the main thread at start-up,
// then changed field by field by the feature that owns each.
Settings& get();

const char* resolutionName(Resolution r);
const char* aspectName(Aspect a);
const char* speakersName(Speakers s);
const char* keyboardLayoutName(int layout);
const char* lowerWeaponName(int mode);
const char* buttonPromptsName(ButtonPrompts p);
const char* stickCurveName(StickCurve c);
const char* gyroModeName(GyroMode g);
// 0 means the render size follows the window.
float resolutionScale(Resolution r);
// Width over height; -1 means match the window.
float aspectValue(Aspect a);
// The default binding of hotkey 0..5 (pad or keys); "" for other indices.
const char* hotkeyDefault(int hotkey, bool pad);

// True only for "1", "true", "on" and "yes", exactly.
bool parseBool(const std::string& text);

// Tokens between '+' and ',' (not trimmed) that equal a row's key set its bit.
template <size_t N>
uint64_t parseNames(const std::string& text, const cheats::Give (&rows)[N]) {
  uint64_t bits = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("+,", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      std::string_view token(text.data() + start, end - start);
      for (size_t i = 0; i < N; ++i)
        if (token == rows[i].key) bits |= uint64_t(1) << i;
    }
    start = end + 1;
  }
  return bits;
}

// The keys of the rows whose bit is set, in row order, joined by ",".
template <size_t N>
std::string namesOf(uint64_t bits, const cheats::Give (&rows)[N]) {
  std::string out;
  for (size_t i = 0; i < N; ++i) {
    if (!(bits >> i & 1)) continue;
    if (!out.empty()) out += ',';
    out += rows[i].key;
  }
  return out;
}

// Applies one "key=value" line (a file line or a J5_SET piece) to the record.
// Comments, section headers and lines without '=' are ignored; an unknown
// key is logged.
void parseLine(const std::string& line);

// Trailing spaces, tabs, CR and LF removed, then leading spaces and tabs.
std::string trim(std::string text);

// A run under test or a script (J5_BACKGROUND or J5_HEADLESS set, or J5_INPUT
// present): no settings file, codes, packs, presence or update check.
bool automatedRun();

// Reads settings.ini (or not, in test runs), applies J5_SET and the Steam
// Deck first-start defaults, and reads the login token back from the store.
void load();
// Logs the change and rewrites settings.ini from the record.
void save();
// The whole record on one line, for the log; never the token.
std::string summary();

// The first line of a DMI identity file ("sys_vendor", "product_name"...),
// trailing line feeds and spaces removed; "" when missing or empty.
std::string dmiField(const char* name);

}  // namespace rt::settings
