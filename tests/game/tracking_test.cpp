// The game's state read from fixture memory at the game's addresses: stage
// names, the status record, the radio mark, the HUD window and the
// first-person view, and the per-retrace step over scripted timelines.
#include <gtest/gtest.h>

#include "game/game.h"
#include "game_fixture.h"
#include "runtime/cpu/access.h"
#include "runtime/settings/settings.h"

namespace gametest {
namespace {

// Runs the step `n` times, one retrace each.
void ticks(int n) {
  for (int i = 0; i < n; ++i) {
    // The counter moves before the step runs, so from a count of zero the 15th pass sees retrace
    // 15, which is when the stage flags are refreshed.
    ++g_retrace;
    rt::gameStateTick();
  }
}

// The near misses fix how names match: "init" must match whole, since "initx" has no kind, while
// "n_", "demo" and "area" work as prefixes and "dem" is too short to count.
TEST(Tracking, StageKindsAndAreaTexts) {
  struct Kind {
    const char* name;
    const char* kind;
  } kinds[] = {{"init", "booting"}, {"initx", ""},   {"n_", "title and menus"}, {"n_title", "title and menus"},
               {"demo50a", "cutscene"}, {"dem", ""}, {"area03", "in play"},      {"", ""}};
  for (const Kind& k : kinds) EXPECT_STREQ(rt::stageKind(k.name), k.kind) << k.name;
  struct Area {
    const char *a, *b, *text;
  } areas[] = {{"area03", "area03", "stage area03 (in play)"},
               {"", "n_title", "stage n_title (title and menus)"},
               {"area04", "area03", "loading stage area04 (in play) from area03"},
               {"", "", "no stage loaded"},
               {"bad\x01", "area01", "stage area01 (in play)"}};  // a non-printable byte reads as no name
  // The body runs in a child, so the parent sees only its stderr and exit code. That is why
  // results are printed here and compared below.
  auto r = inChild([&] {
    for (const Area& a : areas) {
      // Slot A wins when both slots hold a name, and a differing slot B then becomes the "from"
      // part. With A empty or unreadable, B alone gives the text.
      stage(kStageSlotA, a.a);
      stage(kStageSlotB, a.b);
      fprintf(stderr, "area: %s\n", rt::areaText().c_str());
    }
    // The slots still hold the last pair of the table, so the full text must be the area01 line
    // with this count appended.
    g_retrace = 77;
    fprintf(stderr, "text: %s\n", rt::gameStateText().c_str());
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> want;
  for (const Area& a : areas) want.push_back(std::string("area: ") + a.text);
  EXPECT_EQ(linesWith(r.err, "area: "), want);
  EXPECT_EQ(linesWith(r.err, "text: "), std::vector<std::string>{"text: stage area01 (in play); retrace 77"});
}

// The record starts 0x2D4 bytes before the ammo word: 0x800012D4 style pointers lose that offset,
// as 0xC00012D4 gives 0xC0001000. 0x800002D3 would start one byte below memory and 0xC0000100
// would start at 0xBFFFFE2C, so both give 0. 0x82000000 gives 0 as well: the start would fall
// inside memory, but the ammo word itself is past the end.
TEST(Tracking, StatusRecordLiesWhollyInMainMemory) {
  struct Case {
    u32 ammo, record;
  } cases[] = {{0x800002D4, 0x80000000}, {0x800002D3, 0},          {0x82000000, 0},
               {0xC0000100, 0},          {0xC00012D4, 0xC0001000}, {0x80556000, 0x80555D2C}, {0, 0}};
  auto r = inChild([&] {
    for (const Case& c : cases) {
      be32(kWeaponAmmoPtr, c.ammo);
      // Leaving with a code of its own tells a wrong record from a normal end; the parent expects
      // 0.
      if (rt::statusRecord() != c.record) _exit(10);
    }
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// Bit 0x100 has to be set for a side: 0x1000 without it gives 0 and is not opening. With 0x200
// added the side turns from 1 to -1, and 0x800 on top of both gives 0.
TEST(Tracking, HudWindowSideAndPause) {
  struct Case {
    u32 flags;
    int side;
    bool opening, paused;
  } cases[] = {{0x00000B00, 0, false, false},
               {0x00000300, -1, false, false},
               {0x00001100, 1, true, false},
               {0x00001000, 0, false, false},
               {0x00040100, 1, false, true}};
  auto r = inChild([&] {
    be32(kHudWindowFlags, 0x100);
    // The flags already describe a window, but no stage is in play, so the side must be 0. The
    // null argument shows that a caller may leave out the opening result.
    if (rt::hudWindowSide(nullptr) != 0) _exit(9);  // not in play
    stage(kStageSlotA, "area01");
    ticks(15);
    int n = 0;
    for (const Case& c : cases) {
      // Counting from 1 keeps the codes apart: the third case leaves with 13 for a wrong side or
      // opening and with 23 for a wrong pause, while 9 stays with the check before play.
      ++n;
      be32(kHudWindowFlags, c.flags);
      // Starting from the opposite of the expected value makes a call that never writes its result
      // fail.
      bool opening = !c.opening;
      if (rt::hudWindowSide(&opening) != c.side || opening != c.opening) _exit(10 + n);
      if (rt::gamePaused() != c.paused) _exit(20 + n);
    }
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(Tracking, FirstPersonWaitsForTheShadeRingAndTheRadio) {
  auto r = inChild([] {
    be32(kFirstPersonFlag, 1);
    stage(kStageSlotA, "area01");
    ticks(15);  // in play from the 15th retrace
    // Calls recorded during the 15 retraces above would shift the indexes checked below, so the
    // record starts empty here.
    g_calls.clear();
    g_shadeRingSeenAt = g_retrace - 2;  // a duct view: 8 more retraces
    for (int i = 0; i < 10; ++i) {
      ticks(1);
      fprintf(stderr, "aim %u %d\n", g_retrace - g_shadeRingSeenAt, int(rt::firstPersonAim()));
    }
    rt::Ctx ctx{};
    rt::hle_XfbToTexture(ctx);  // the radio opens
    // No retrace passes between the radio opening and this read, and the flag in memory is still
    // 1, so the radio alone must turn the aim off at once.
    fprintf(stderr, "radio %d\n", int(rt::firstPersonAim()));
    // Dropping the flag and stepping once gives the "off" line and the eleventh verdict.
    be32(kFirstPersonFlag, 0);
    ticks(1);
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> aims = linesWith(r.err, "aim ");
  ASSERT_EQ(aims.size(), 10u);
  // The first pass is 3 retraces after the ring and the last is 12. The aim stays 0 up to 9 and
  // turns 1 at 10, the eighth pass, which is why flight[7] is the first 1.
  for (u32 i = 0; i < 10; ++i) EXPECT_EQ(aims[i], "aim " + std::to_string(3 + i) + (3 + i < 10 ? " 0" : " 1"));
  EXPECT_NE(r.err.find("radio 0"), std::string::npos) << r.err;
  // The gyro hears every retrace's verdict; the log says each change.
  std::vector<std::string> flight = linesWith(r.err, "call: flight");
  ASSERT_EQ(flight.size(), 11u) << r.err;
  EXPECT_EQ(flight[6], "call: flight 0");
  EXPECT_EQ(flight[7], "call: flight 1");
  EXPECT_EQ(flight[10], "call: flight 0");
  EXPECT_EQ(linesWith(r.err, "first-person view"),
            (std::vector<std::string>{"first-person view on", "first-person view off"}));
}

TEST(Tracking, FirstPersonLinesStopAtTheSixtieth) {
  auto r = inChild([] {
    stage(kStageSlotA, "area01");
    ticks(15);
    for (int i = 0; i < 70; ++i) {
      // Even passes set the flag and odd ones clear it, so each of the 70 retraces is a change.
      // The 60th falls on i = 59, an odd pass, so the last line kept says "off".
      be32(kFirstPersonFlag, u32(i % 2 == 0));
      ticks(1);
    }
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines = linesWith(r.err, "first-person view");
  ASSERT_EQ(lines.size(), 60u);
  EXPECT_EQ(lines[58], "first-person view on");
  EXPECT_EQ(lines[59], "first-person view off (no more of these lines)");
}

TEST(Tracking, EveryFifteenthRetraceFollowsTheStage) {
  // A timeline through boot, title, a cutscene and play: the flags, the HUD
  // wish and one line per change of area.
  auto r = inChild([] {
    struct Step {
      const char *a, *b;
    } steps[] = {{"init", ""}, {"n_title", "n_title"}, {"demo01", "demo01"}, {"area02", "demo01"}, {"area02", "area02"}};
    for (const Step& s : steps) {
      // Both slots change right after a refresh, so for 14 retraces the flags still describe the
      // previous step. The fourth step shows that slot A decides: area02 counts as in play while
      // slot B still says demo01.
      stage(kStageSlotA, s.a);
      stage(kStageSlotB, s.b);
      ticks(14);
      fprintf(stderr, "before %d%d%d\n", int(rt::gameInPlay()), int(rt::gameInScene()), int(rt::gameInTitle()));
      ticks(1);
      fprintf(stderr, "flags %d%d%d %s\n", int(rt::gameInPlay()), int(rt::gameInScene()), int(rt::gameInTitle()),
              rt::gameStateText().c_str());
    }
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(linesWith(r.err, "flags "),
            (std::vector<std::string>{"flags 000 stage init (booting); retrace 15",
                                      "flags 001 stage n_title (title and menus); retrace 30",
                                      "flags 010 stage demo01 (cutscene); retrace 45",
                                      "flags 100 loading stage area02 (in play) from demo01; retrace 60",
                                      "flags 100 stage area02 (in play); retrace 75"}));
  EXPECT_EQ(linesWith(r.err, "before "),
            (std::vector<std::string>{"before 000", "before 000", "before 001", "before 010", "before 100"}))
      << "the flags change on the 15th retrace only";
  // One call comes with each refresh, and the wish is 1 in the cutscene as well as in play.
  EXPECT_EQ(linesWith(r.err, "call: hud"),
            (std::vector<std::string>{"call: hud 0", "call: hud 0", "call: hud 1", "call: hud 1", "call: hud 1"}));
  // The presence's own lines aside.
  std::vector<std::string> lines;
  // The match is on any part of a line, so the test's own "flags" lines come along with the log's.
  // Their order shows that the change is logged during the step, before the flags are printed.
  for (const std::string& l : linesWith(r.err, "stage "))
    if (l.find("no area name") == std::string::npos) lines.push_back(l);
  EXPECT_EQ(lines, (std::vector<std::string>{
                                            "stage init (booting)",
                                            "flags 000 stage init (booting); retrace 15",
                                            "stage n_title (title and menus)",
                                            "flags 001 stage n_title (title and menus); retrace 30",
                                            "stage demo01 (cutscene)",
                                            "flags 010 stage demo01 (cutscene); retrace 45",
                                            "loading stage area02 (in play) from demo01",
                                            "flags 100 loading stage area02 (in play) from demo01; retrace 60",
                                            "stage area02 (in play)",
                                            "flags 100 stage area02 (in play); retrace 75",
                                        }));
}

TEST(Tracking, GameAspectFallsBackToFourByThree) {
  // The lower limit is exclusive: 0.5 itself falls back to 4:3, while 0.51 is kept as given.
  struct Case {
    double in, out;
  } cases[] = {{16.0 / 9, 16.0 / 9}, {0.5, 4.0 / 3}, {0.51, 0.51}, {-1, 4.0 / 3}};
  for (const Case& c : cases) {
    rt::setGameAspect(c.in);
    EXPECT_DOUBLE_EQ(rt::gameAspect(), c.out) << c.in;
  }
  // This test runs in the parent process, so the aspect it set would stay for whatever runs next.
  rt::setGameAspect(4.0 / 3);
}

}  // namespace
}  // namespace gametest
