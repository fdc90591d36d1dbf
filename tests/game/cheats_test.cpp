// The retrace cheats on fixture memory: the status record, the weapon and
// item arrays and the player's actor where the game's pointers say, every
// guest write seen through the store watch.
#include <gtest/gtest.h>

#include "game/game.h"
#include "game_fixture.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/trace.h"
#include "runtime/settings/settings.h"

namespace gametest {
namespace {

void ticks(int n) {
  for (int i = 0; i < n; ++i) {
    ++g_retrace;
    rt::gameStateTick();
  }
}

// The player's data as the game lays it out, and the stage; the flags
// follow from the 15th retrace.
void player(const char* stageName) {
  be32(kWeaponAmmoPtr, kAmmo);
  be32(kWeaponAmmoMaxPtr, kAmmoMax);
  be32(kItemCountPtr, kItems);
  be32(kCorvinActorPtr, kActor);
  be16(kStatus + 0x11E, 40), be16(kStatus + 0x120, 100);  // life 40 of 100
  be16(kStatus + 0x122, 10), be16(kStatus + 0x124, 50);   // O2 10 of 50
  be16(kActor + 0x5B2, 30);
  for (u32 i = 0; i < 22; ++i) be16(kAmmo + i * 2, -1), be16(kAmmoMax + i * 2, 0);
  stage(kStageSlotA, stageName);
  stage(kStageSlotB, stageName);
  ticks(15);
}

void watch() { rt::watchSet(kStatus, 0x3000); }
// A change the game makes behind the watch's back (a host write).
void poke16(u32 ea, int v) {
  rt::u8* p = rt::physPtr(ea, 2);
  p[0] = rt::u8(u32(v) >> 8), p[1] = rt::u8(v);
}
std::vector<std::string> stores(const std::string& err) { return linesWith(err, "store"); }

std::string store16(u32 ea, u32 v) {
  char b[64];
  snprintf(b, sizeof b, "store16 %08X = %08X", ea, v);
  return b;
}

TEST(Cheats, NoCheatReadsAndWritesNothing) {
  auto r = inChild([] {
    player("area01");
    watch();
    ticks(30);
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(stores(r.err).empty()) << r.err;
  EXPECT_TRUE(linesWith(r.err, "status record").empty()) << r.err;
}

TEST(Cheats, LifeInPlayAndThroughTheTortureCutscene) {
  auto r = inChild([] {
    player("demo10");
    rt::settings::get().invincible = true;
    ticks(2);  // invincible alone does nothing in a cutscene
    fprintf(stderr, "life %d\n", s16(kStatus + 0x11E));
    rt::settings::get().pass_torture = true;
    ticks(1);
    be16(kStatus + 0x11E, 60);
    ticks(1);  // the same stage: filled, not logged again
    fprintf(stderr, "life %d actor %d\n", s16(kStatus + 0x11E), s16(kActor + 0x5B2));
    stage(kStageSlotA, "area05");
    stage(kStageSlotB, "area05");
    ticks(15);
    be16(kStatus + 0x11E, 0);  // a life of 0 is the game's
    ticks(1);
    fprintf(stderr, "life %d actor %d\n", s16(kStatus + 0x11E), s16(kActor + 0x5B2));
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(linesStarting(r.err, "life "),
            (std::vector<std::string>{"life 40", "life 100 actor 30", "life 0 actor 100"}))
      << r.err;
  EXPECT_EQ(linesWith(r.err, "pass the torture"),
            std::vector<std::string>{"pass the torture: Corvin's life filled in stage demo10 (40 of 100)"});
  EXPECT_EQ(linesWith(r.err, "status record"),
            std::vector<std::string>{"status record 80400000: life 40/100, O2 10/50"});
}

TEST(Cheats, AmmoAndChosenWeapons) {
  auto r = inChild([] {
    player("area01");
    auto slot = [](u32 i, int have, int most) { be16(kAmmo + i * 2, have), be16(kAmmoMax + i * 2, most); };
    slot(0, -1, 30);  // not owned
    slot(2, 5, 30);   // owned: filled
    slot(5, 0, 1);    // a maximum of 1 is left alone
    slot(3, -1, 0);   // row 1 of the weapons (smg): its row amount, 61
    slot(1, -1, 24);  // row 0 (pistol): the game's maximum
    rt::settings::Settings& s = rt::settings::get();
    s.infinite_ammo = true;
    s.cheat_weapons = 0b11;
    ticks(2);
    for (u32 i : {0u, 1u, 2u, 3u, 5u}) fprintf(stderr, "slot %u %d\n", i, s16(kAmmo + i * 2));
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(linesWith(r.err, "slot "),
            (std::vector<std::string>{"slot 0 -1", "slot 1 24", "slot 2 30", "slot 3 61", "slot 5 0"}));
}

TEST(Cheats, GripTimeNeverRunsDownWhileHanging) {
  auto r = inChild([] {
    player("area01");
    rt::settings::get().infinite_grip = true;
    const u32 grip = kActor + 0x158;
    for (int v : {3000, 2990, 3100, 3050, 0, 2500, 2400}) {
      be16(grip, v);
      ticks(1);
      fprintf(stderr, "grip %d -> %d\n", v, s16(grip));
    }
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(linesWith(r.err, "grip "),
            (std::vector<std::string>{"grip 3000 -> 3000", "grip 2990 -> 3000", "grip 3100 -> 3100",
                                      "grip 3050 -> 3100", "grip 0 -> 0", "grip 2500 -> 2500", "grip 2400 -> 2500"}));
}

TEST(Cheats, MagazinePalKeyItemsAndRankFiguresThroughTheStoreWatch) {
  auto r = inChild([] {
    player("area01");
    be16(kMagazineSize, 30), be16(kMagazineRounds, 10);
    be16(kItems + 42 * 2, 1);
    be16(kItems + 5 * 2, 3);       // bandages: below the row's 10
    be16(kItems + 1 * 2, 9);       // rations: above the row's 5
    be32(kStatus + 0x160, 5000);   // total time
    be16(kStatus + 0x15E, 4);      // saves
    be16(kStatus + 0x16C, 12);     // kills
    be16(kStatus + 0x15B8, 2);     // rations used
    be16(kStatus + 0x154, 120);    // grip level
    rt::settings::Settings& s = rt::settings::get();
    s.no_reload = s.stealth_suit = s.max_grip = s.rank_low_time = s.rank_no_saves = s.rank_999_kills = true;
    s.rank_no_rations = s.infinite_o2 = true;
    s.pal_key = 2;
    s.cheat_items = 0b1001;  // rations (row 0) and bandages (row 3)
    watch();
    ticks(1);
    fprintf(stderr, "second\n");
    poke16(kItems + 42 * 2, 3);  // the game changes the key: held at 2
    ticks(1);
    fprintf(stderr, "off\n");
    s = rt::settings::Settings{};
    poke16(kItems + 42 * 2, 3);
    ticks(2);
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string& e = r.err;
  const size_t second = e.find("second\n"), off = e.find("off\n");
  ASSERT_NE(off, std::string::npos) << e;
  const std::vector<std::string> first = stores(e.substr(0, second));
  const std::vector<std::string> want = {
      store16(kStatus + 0x122, 50),         store16(kItems + 8 * 2, 1),  store16(kItems + 5 * 2, 10),
      store16(kItems + 42 * 2, 2),          store16(kStatus + 0x154, 300), "store32 80400160 = 000000A0",
      store16(kStatus + 0x15E, 0),          store16(kStatus + 0x16C, 999), store16(kStatus + 0x15B8, 0)};
  ASSERT_EQ(first.size(), want.size()) << e;
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NE(first[i].find(want[i]), std::string::npos) << first[i];
  const std::vector<std::string> again = stores(e.substr(second, off - second));
  ASSERT_EQ(again.size(), 1u) << "only the changed key is written again\n" << e;
  EXPECT_NE(again[0].find(store16(kItems + 42 * 2, 2)), std::string::npos);
  EXPECT_TRUE(stores(e.substr(off)).empty()) << "a cheat switched off writes nothing";
  EXPECT_EQ(linesWith(e, "status record").size(), 1u);
}

TEST(Cheats, MagazineRefillsOnlyWithinItsBound) {
  auto r = inChild([] {
    player("area01");
    rt::settings::get().no_reload = true;
    for (int size : {30, 250}) {
      be16(kMagazineSize, size), be16(kMagazineRounds, 10);
      ticks(1);
      fprintf(stderr, "magazine %d: %d\n", size, s16(kMagazineRounds));
    }
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(linesWith(r.err, "magazine "), (std::vector<std::string>{"magazine 30: 30", "magazine 250: 10"}));
}

TEST(Cheats, TestWeaponIsGivenOnceAndOnlyInRange) {
  struct Case {
    const char* value;
    int want;
  } cases[] = {{"3", 12}, {"22", -1}};
  for (const Case& c : cases) {
    auto r = inChild([&] {
      qvtest::setEnv("J5_GIVE_WEAPON", c.value);
      player("area01");
      rt::settings::get().bandana = true;  // any cheat lets the step run
      ticks(3);
      fprintf(stderr, "slot 3 %d\n", s16(kAmmo + 3 * 2));
    });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(linesWith(r.err, "slot 3"), std::vector<std::string>{"slot 3 " + std::to_string(c.want)});
    EXPECT_EQ(linesWith(r.err, "test: weapon").size(), c.want > 0 ? 1u : 0u) << r.err;
    if (c.want > 0) EXPECT_NE(r.err.find("test: weapon 3 given (12 rounds, most 0)"), std::string::npos);
  }
}

TEST(Cheats, AnAmmoPointerInTheUncachedMirrorFindsNoRecord) {
  // 0xC0000100 lies in main memory, but the record 0x2D4 below it would not.
  auto r = inChild([] {
    player("area01");
    be32(kWeaponAmmoPtr, 0xC0000100);
    rt::settings::get().max_grip = true;
    watch();
    ticks(2);
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(linesWith(r.err, "status record").empty()) << r.err;
  EXPECT_TRUE(stores(r.err).empty()) << r.err;
}

}  // namespace
}  // namespace gametest
