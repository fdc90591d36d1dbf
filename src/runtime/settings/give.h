#pragma once
// The give-lists of the cheats: what cheat_items and cheat_weapons can hand
// the player. Row i is bit i of its setting.
namespace rt::cheats {

struct Give {
  int id;             // the game's number for the thing given
  const char* key;    // the word in settings.ini
  const char* label;  // the menu's text
  int amount;         // the count given
};

inline constexpr Give kItems[21] = {
    {1, "ration", "Ration", 5},
    {3, "cold_medicine", "Cold medicine", 1},
    {4, "sedative", "Sedative", 10},
    {5, "bandage", "Bandage", 10},
    {7, "scope", "Scope", 1},
    {9, "thermal_goggles", "Thermal goggles", 1},
    {11, "night_goggles", "Night-vision goggles", 1},
    {12, "gas_mask", "Gas mask", 1},
    {13, "body_armor", "Body armor", 1},
    {14, "decoy", "Decoy", 1},
    {15, "box_a", "Cardboard box A", 1},
    {16, "box_b", "Cardboard box B", 1},
    {18, "keycard", "Keycard", 99},
    {20, "mine_detector", "Mine detector", 1},
    {22, "camera", "Camera", 1},
    {23, "handkerchief", "Handkerchief", 1},
    {24, "rope", "Rope", 1},
    {25, "motion_sensor", "Motion sensor", 1},
    {29, "optical_disc", "Optical disc", 1},
    {34, "box_c", "Cardboard box C", 1},
    {41, "radio", "Radio", 1},
};

inline constexpr Give kWeapons[14] = {
    {1, "pistol", "Pistol", 46},
    {3, "smg", "Submachine gun", 61},
    {4, "tessor", "Tessor rifle", 61},
    {6, "grenade", "Grenade", 40},
    {7, "stun_grenade", "Stun grenade", 40},
    {8, "chaff_grenade", "Chaff grenade", 16},
    {9, "claymore", "Claymore", 16},
    {10, "c4", "C4", 20},
    {11, "missile", "Guided missile", 20},
    {16, "tranq", "Tranquilliser pistol", 100},
    {17, "shotgun", "Shotgun", 20},
    {18, "tessort", "Tessor-T rifle", 211},
    {19, "sniper", "Sniper rifle", 61},
    {21, "launcher", "Rocket launcher", 5},
};

// pal_key -1..3, as the file spells it.
inline constexpr const char* kPalKeyNames[5] = {"game", "none", "warm", "cold", "hot"};

}  // namespace rt::cheats
