// The cheats that act on the game's data once per retrace: values kept full,
// things given and figures held. Each retrace re-applies the settings to the
// current data; switching one off just stops its writes.
#include <cstdlib>
#include <string>

#include "game/game.h"
#include "runtime/base/log.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/tables.h"
#include "runtime/settings/give.h"
#include "runtime/settings/settings.h"

namespace rt {

namespace {

constexpr int kWeaponSlots = 22;
// The status record is reached backwards from the ammo array: with the array at 0x80301000 the
// record starts at 0x80300D2C.
constexpr u32 kAmmoInRecord = 0x2D4;
constexpr u32 kItemsFromAmmo = 0x90;
// This much must lie in main memory before an actor is used; it covers the furthest field read
// here, at 0x5B2.
constexpr u32 kActorBytes = 0x600;

// The status record's fields.
constexpr u32 kLife = 0x11E, kLifeMax = 0x120, kO2 = 0x122, kO2Max = 0x124, kGripLevel = 0x154;
constexpr u32 kContinues = 0x158, kSaves = 0x15E, kTotalTime = 0x160, kKills = 0x16C, kRations = 0x15B8;
// The actor's.
constexpr u32 kGripTime = 0x158, kActorLife = 0x5B2;
constexpr int kGripMax = 5400;
// Item slots of the named cheats.
constexpr int kStealthSuit = 8, kBandana = 32, kPalKey = 42;
// Logged in place of a value that cannot be read at the moment.
constexpr int kNone = -999;

// The sign matters: a slot holding 0xFFFF reads as -1, and the ammo code takes a negative count as
// a weapon to leave alone.
int s16at(u32 ea) { return int(i16(rd16(ea))); }

// Stores only a change, so the game's own value is never rewritten as it is.
void put16(u32 ea, int v) {
  if (s16at(ea) != v) wr16(ea, u32(v) & 0xFFFF);
}

// Guest addresses, looked up once at first use, with 0 treated as missing. ammo, ammoMax, actor
// and items hold pointers that are read afresh on each use, while magSize and magRounds are the
// addresses of the values themselves.
struct Syms {
  u32 ammo = gameSym("WeaponAmmoPtr"), ammoMax = gameSym("WeaponAmmoMaxPtr"), actor = gameSym("CorvinActorPtr");
  u32 magSize = gameSym("MagazineSize"), magRounds = gameSym("MagazineRounds"), items = gameSym("ItemCountPtr");
};
const Syms& syms() {
  static const Syms s;
  return s;
}

// What carries over between retraces: the values last logged, so that only changes are printed,
// the grip value being held and the actor it belongs to, and the last stage logged for the
// torture.
struct Memory {
  bool recordLogged = false;
  int life = 0, actorLife = 0, o2 = 0, grip = 0, magazine = 0;
  bool changeLogged = false;
  u32 gripActor = 0;
  int gripHeld = 0;
  std::string tortureStage;
};
Memory s_mem;

// Lets the tick return before it reads any guest memory. A new cheat has to be listed here too, or
// it does nothing when it is the only one on.
bool anyCheat(const settings::Settings& s) {
  return s.invincible || s.pass_torture || s.infinite_ammo || s.infinite_o2 || s.infinite_grip || s.no_reload ||
         s.stealth_suit || s.bandana || s.cheat_items != 0 || s.cheat_weapons != 0 || s.pal_key >= 0 || s.max_grip ||
         s.radar_alert || s.rank_low_time || s.rank_no_saves || s.rank_no_continues || s.rank_999_kills ||
         s.rank_no_rations;
}

void giveTestWeapon(u32 w, u32 m) {
  static const char* text = getenv("J5_GIVE_WEAPON");
  if (!text || !*text) return;
  char* end = nullptr;
  const long v = strtol(text, &end, 10);
  // The whole text must be a number from 0 to 21: "5" passes, while "5x" leaves end on the x and
  // is refused.
  if (*end != 0 || v < 0 || v >= kWeaponSlots) return;
  const u32 slot = w + u32(v) * 2;
  // Only a negative slot is filled, so the rounds of a weapon already held are not topped up.
  if (s16at(slot) >= 0) return;
  const int most = s16at(m + u32(v) * 2);
  put16(slot, most > 0 ? most : 12);
  logf("cheat", "test: weapon %ld given (%d rounds, most %d)", v, s16at(slot), most);
}

void logChanges(u32 s, u32 p, bool actorValid) {
  static const bool on = envFlag("J5_CHEAT_LOG");
  if (!on) return;
  const u32 rounds = syms().magRounds;
  const int life = s16at(s + kLife), actorLife = actorValid ? s16at(p + kActorLife) : kNone;
  const int o2 = s16at(s + kO2), grip = actorValid ? s16at(p + kGripTime) : kNone;
  const int magazine = rounds ? s16at(rounds) : kNone;
  if (s_mem.changeLogged && life == s_mem.life && actorLife == s_mem.actorLife && o2 == s_mem.o2 &&
      grip == s_mem.grip && magazine == s_mem.magazine)
    return;
  s_mem.changeLogged = true;
  s_mem.life = life, s_mem.actorLife = actorLife, s_mem.o2 = o2, s_mem.grip = grip, s_mem.magazine = magazine;
  logf("cheat", "life %d (actor %d) of %d, O2 %d, grip %d, magazine %d", life, actorLife, s16at(s + kLifeMax), o2,
       grip, magazine);
}

// Fills the record's life and, in play, the actor's own copy. A life of 40 out of 100 becomes 100,
// but 0 is not raised, so a death stands. Outside play this runs only for pass_torture, and its
// log line appears once per change of stage.
void keepLife(u32 s, u32 p, bool actorValid, bool inPlay) {
  const int life = s16at(s + kLife), most = s16at(s + kLifeMax);
  if (life >= 1 && life < most) {
    put16(s + kLife, most);
    if (!inPlay) {
      const std::string stage = stageName("StageSlotA");
      if (stage != s_mem.tortureStage) {
        s_mem.tortureStage = stage;
        logf("cheat", "pass the torture: Corvin's life filled in stage %s (%d of %d)", stage.c_str(), life, most);
      }
    }
  }
  if (inPlay && actorValid && most >= 1) {
    const int own = s16at(p + kActorLife);
    if (own >= 1 && own < most) put16(p + kActorLife, most);
  }
}

// Lets the value rise but not fall: after 200 and 210, a reading of 205 is put back to 210.
// Another actor, or a value outside 1 to 5400, clears the held value, so a new hang does not
// inherit the last one's.
void holdGrip(u32 p) {
  const u32 at = p + kGripTime;
  const int g = s16at(at);
  const bool hanging = g >= 1 && g <= kGripMax;
  if (p != s_mem.gripActor || !hanging) {
    s_mem.gripHeld = 0;
    s_mem.gripActor = p;
  }
  if (!hanging) return;
  if (g < s_mem.gripHeld)
    put16(at, s_mem.gripHeld);
  else
    s_mem.gripHeld = g;
}

void giveItems(const settings::Settings& set, u32 w) {
  const u32 sym = syms().items;
  if (sym == 0) return;
  const u32 items = rd32(sym);
  // The item array must lie at its fixed distance from the ammo array; otherwise the pointer does
  // not belong to the same record and nothing is written.
  if (!inMainMemory(items, 2) || items != w + kItemsFromAmmo) return;
  auto slot = [items](int i) { return items + u32(i) * 2; };
  if (set.stealth_suit && s16at(slot(kStealthSuit)) <= 0) put16(slot(kStealthSuit), 1);
  if (set.bandana && s16at(slot(kBandana)) <= 0) put16(slot(kBandana), 1);
  for (int i = 0; i < int(std::size(cheats::kItems)); ++i) {
    // The shift binds before the &, so bit i of the setting selects entry i of the table.
    if (!(set.cheat_items >> i & 1)) continue;
    const cheats::Give& g = cheats::kItems[i];
    if (s16at(slot(g.id)) < g.amount) put16(slot(g.id), g.amount);
  }
  // Unlike the gifts above, this also replaces a higher value. A negative setting leaves the slot
  // as it is.
  if (set.pal_key >= 0 && set.pal_key <= 3) put16(slot(kPalKey), set.pal_key);
}

}  // namespace

void cheatsTick() {
  const settings::Settings& set = settings::get();
  if (!anyCheat(set)) return;
  const bool inPlay = gameInPlay();
  // Outside play only pass_torture goes on, and only within a scene; the second inPlay test, after
  // keepLife, keeps the other cheats from writing then.
  if (!inPlay && !(gameInScene() && set.pass_torture)) return;
  const Syms& sy = syms();
  if (sy.ammo == 0 || sy.ammoMax == 0) return;
  const u32 w = rd32(sy.ammo), m = rd32(sy.ammoMax);
  const u32 bytes = kWeaponSlots * 2;
  // The record is found below the ammo array and must lie in main memory
  // itself: an array at the start of the uncached mirror would put it below.
  if (!inMainMemory(w, bytes) || !inMainMemory(m, bytes) || w < kAmmoInRecord ||
      !inMainMemory(w - kAmmoInRecord, kAmmoInRecord))
    return;
  const u32 s = w - kAmmoInRecord;
  giveTestWeapon(w, m);
  if (!s_mem.recordLogged) {
    s_mem.recordLogged = true;
    logf("cheat", "status record %08X: life %d/%d, O2 %d/%d", s, s16at(s + kLife), s16at(s + kLifeMax), s16at(s + kO2),
         s16at(s + kO2Max));
  }
  const u32 p = sy.actor ? rd32(sy.actor) : 0;
  // Checked apart from the record, so a missing actor stops only the writes to the actor.
  const bool actorValid = inMainMemory(p, kActorBytes);
  logChanges(s, p, actorValid);
  if (set.invincible || set.pass_torture) keepLife(s, p, actorValid, inPlay);
  if (!inPlay) return;
  if (set.infinite_o2) {
    const int o2 = s16at(s + kO2), most = s16at(s + kO2Max);
    if (o2 >= 0 && most >= 1 && o2 < most) put16(s + kO2, most);
  }
  if (set.infinite_ammo) {
    for (int i = 0; i < kWeaponSlots; ++i) {
      const int have = s16at(w + u32(i) * 2), most = s16at(m + u32(i) * 2);
      // Skips negative counts and weapons whose maximum is 1 or less; 3 rounds out of 30 become
      // 30.
      if (have >= 0 && most >= 2 && have < most) put16(w + u32(i) * 2, most);
    }
  }
  if (set.infinite_grip && actorValid) holdGrip(p);
  if (set.no_reload) {
    const int size = sy.magSize ? s16at(sy.magSize) : 0, rounds = sy.magRounds ? s16at(sy.magRounds) : 0;
    // Writes only when both numbers look like a magazine, so a size of 0 or some wild value
    // changes nothing.
    if (size >= 1 && size <= 200 && rounds >= 0 && rounds < size) put16(sy.magRounds, size);
  }
  giveItems(set, w);
  for (int i = 0; i < int(std::size(cheats::kWeapons)); ++i) {
    if (!(set.cheat_weapons >> i & 1)) continue;
    const cheats::Give& g = cheats::kWeapons[i];
    const int most = s16at(m + u32(g.id) * 2);
    // A maximum of 1 or less is no useful target, so the table's amount is used instead.
    const int target = most <= 1 ? g.amount : most;
    if (s16at(w + u32(g.id) * 2) < target) put16(w + u32(g.id) * 2, target);
  }
  if (set.max_grip && s16at(s + kGripLevel) <= 299) put16(s + kGripLevel, 300);
  // This and the fields below are compared first, so a value already in place is not stored again.
  if (set.rank_low_time && rd32(s + kTotalTime) != 160) wr32(s + kTotalTime, 160);
  if (set.rank_no_saves && rd16(s + kSaves) != 0) wr16(s + kSaves, 0);
  if (set.rank_no_continues && rd16(s + kContinues) != 0) wr16(s + kContinues, 0);
  if (set.rank_999_kills && rd16(s + kKills) != 999) wr16(s + kKills, 999);
  if (set.rank_no_rations && rd16(s + kRations) != 0) wr16(s + kRations, 0);
}

}  // namespace rt
