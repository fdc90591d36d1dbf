// The replaced game functions on fixture memory, each around a small host
// body that stands for the game's own.
#include <gtest/gtest.h>

#include <cmath>

#include "game/game.h"
#include "game_fixture.h"
#include "runtime/base/state.h"
#include "runtime/cpu/access.h"
#include "runtime/settings/settings.h"

namespace gametest {
namespace {

using rt::Ctx;

// The recorded calls in order, without the lines the test or the hooks print themselves.
std::vector<std::string> calls(const qvtest::ChildResult& r) { return linesWith(r.err, "call: "); }

// A weapon-ammo pointer that puts the status record at kStatus.
void playerRecord() { be32(kWeaponAmmoPtr, kAmmo); }

// Fifteen ticks on one stage let the state flags settle as in play. What the ticks recorded is
// then dropped, so a test compares only the calls of its hook; calls recorded earlier are lost too
// unless flushed first.
void inPlay() {
  stage(kStageSlotA, "area01");
  stage(kStageSlotB, "area01");
  for (int i = 0; i < 15; ++i) rt::gameStateTick();
  g_calls.clear();
}

TEST(Hooks, ClampCircleReachesTheSquaresCorners) {
  // The game's own clamp runs first; the hook then stretches diagonals to
  // the square of the clamp radius (the byte at PadClampRegion+8).
  struct Pad {
    // The stick, the controller's error byte, and the stick expected after the hook. Lengths here
    // stay below the fake clamp's 72, so the differences come from the stretch alone.
    int x, y, err, wantX, wantY;
  } pads[4] = {{40, 40, 0, 56, 56},   // 40·√2 = 56.57 rounds to 57, clamped
               {20, -10, 0, 22, -11},  // s = √500/20 = 1.118: 22.36, −11.18
               {56, 0, 0, 56, 0},      // on an axis: left as the clamp made it
               {40, 40, -1, 40, 40}};  // no controller: left alone
  auto r = inChild([&] {
    rt::wr8(kPadClampRegion + 8, 56);
    for (int k = 0; k < 2; ++k) {  // twice: the line comes once in the run
      // The records are written afresh on each pass, because the first pass already stretched them
      // in place.
      for (u32 i = 0; i < 4; ++i) {
        const u32 rec = 0x80300000 + i * 12;
        rt::wr8(rec + 2, u32(pads[i].x) & 0xFF), rt::wr8(rec + 3, u32(pads[i].y) & 0xFF);
        // The error byte is at offset 10 of the record; the -1 of the last pad is stored as FF.
        rt::wr8(rec + 10, u32(pads[i].err) & 0xFF);
      }
      Ctx ctx{};
      ctx.gpr[3] = 0x80300000;
      rt::hle_PADClampCircle(ctx);
    }
    for (u32 i = 0; i < 4; ++i)
      fprintf(stderr, "pad %d %d\n", int(rt::i8(rt::rd8(0x80300000 + i * 12 + 2))),
              int(rt::i8(rt::rd8(0x80300000 + i * 12 + 3))));
    // With the setting off, 30, 30 must come out as it went in: its length of 42.4 is inside the
    // clamp too.
    rt::settings::get().diagonal_run = false;
    rt::wr8(0x80300000 + 2, 30), rt::wr8(0x80300000 + 3, 30);
    Ctx ctx{};
    ctx.gpr[3] = 0x80300000;
    rt::hle_PADClampCircle(ctx);
    fprintf(stderr, "off %d %d\n", int(rt::rd8(0x80300002)), int(rt::rd8(0x80300003)));
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (int i = 0; i < 4; ++i) {
    const std::string want = "pad " + std::to_string(pads[i].wantX) + " " + std::to_string(pads[i].wantY);
    EXPECT_NE(r.err.find(want), std::string::npos) << want << "\n" << r.err;
  }
  EXPECT_NE(r.err.find("off 30 30"), std::string::npos) << r.err;
  EXPECT_EQ(linesWith(r.err, "run on diagonals"),
            std::vector<std::string>{"run on diagonals: the stick's 40, 40 reaches the game as 56, 56 (a square, as a "
                                     "PS2 stick)"});
  // Two passes with the setting on and one with it off.
  EXPECT_EQ(linesWith(r.err, "call: clamp").size(), 3u) << "the game's clamp runs every time";
}

TEST(Hooks, BossReadsTheCardAsSet) {
  // card 4 "all", 5 "none" and -1 "card"; saves 1 "many".
  auto r = inChild([] {
    playerRecord();
    be16(kStatus + 0x15E, 7);
    const u32 boss = 0x80310000;
    // Calls the hook with the boss in r3 and the reading step in r4, then prints the save count,
    // to show that the value set for the reading does not stay in the status record.
    auto read = [boss](u32 step) {
      Ctx ctx{};
      ctx.gpr[3] = boss, ctx.gpr[4] = step;
      rt::hle_VesperineReadCard(ctx);
      fprintf(stderr, "after saves %d\n", s16(kStatus + 0x15E));
    };
    // Spreads the low four bits over the bytes from 0x6FB, highest bit first: 0b0100 gives 0, 1,
    // 0, 0, so the second game, Solvane, has a save.
    auto bytes = [boss](u32 card, u32 games) {
      rt::wr8(boss + 0x6F8, card);
      for (u32 g = 0; g < 4; ++g) rt::wr8(boss + 0x6FB + g, games >> (3 - g) & 1);
    };
    rt::settings::Settings& s = rt::settings::get();
    s.vesperine_saves = 1;
    s.vesperine_card = 4;
    // The card is missing and one game has a save, yet "all" must show the body a card and four
    // saves.
    bytes(0, 0b0100);
    read(0);
    s.vesperine_card = 5;
    bytes(1, 0b0100);
    read(1);  // a later step: the card bytes stay, the count is still set
    // Now that the step is 0, "none" clears the card byte alone; the saves stay at 0100 as the
    // game read them.
    read(0);  // the same object: not fresh, no lines
    // With both settings at -1 the body sees the bytes and the count of 7 untouched.
    s.vesperine_card = -1;
    s.vesperine_saves = -1;
    bytes(1, 0b0010);
    read(0);
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(calls(r), (std::vector<std::string>{"call: read card 1 1111 saves 20", "call: read card 1 0100 saves 20",
                                                 "call: read card 0 0100 saves 20", "call: read card 1 0010 saves 7"}));
  EXPECT_EQ(linesWith(r.err, "after saves").size(), 4u);
  EXPECT_EQ(linesWith(r.err, "after saves 7").size(), 4u) << "the game's own count comes back after the reading";
  // The line tells what was read before the setting was applied: no card and one Solvane file,
  // although the body then saw a full card.
  EXPECT_EQ(linesWith(r.err, "Vesperine reads"),
            std::vector<std::string>{"Vesperine reads the memory card: no card; saves of this game 0 (0 files); "
                                     "Pellucid 0, Solvane 1, Galewright 0, Nocthera 0 files"});
  EXPECT_EQ(linesWith(r.err, "as set: a save of all four").size(), 1u) << r.err;
  EXPECT_EQ(linesWith(r.err, "saves he counts: 20 as set (the game's own 7)").size(), 1u) << r.err;
}

// A view counts as 4:3 when its third value divided by its second is about 1.333: 2.0 / 1.5 is
// widened, 2.0 / 1.4 = 1.43 is not. A game aspect of 1.34 is near enough to 4:3 to need no change,
// and a view with negative scales is left alone.
TEST(Hooks, ProjectionWidensOnlyFourByThreeViews) {
  struct Case {
    double aspect, f2, f3;
    bool widened;
  } cases[] = {{16.0 / 9, 1.5, 2.0, true}, {16.0 / 9, 1.4, 2.0, false}, {1.34, 1.5, 2.0, false},
               {16.0 / 9, -1.5, -2.0, false}};
  for (const Case& c : cases) {
    auto r = inChild([&] {
      rt::setGameAspect(c.aspect);
      Ctx ctx{};
      ctx.ps0[2] = c.f2, ctx.ps0[3] = c.f3, ctx.ps0[4] = 10.0;
      // The return address has no part in the arithmetic; the log names it as the place the call
      // came from.
      ctx.lr = 0x80123456;
      rt::hle_MakeProjection(ctx);
    });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    char want[96];
    // The factor is 4/3 divided by 16/9, which is 0.75. It turns 1.5 into 1.125 and 10 into 7.5,
    // while the vertical scale stays.
    const double k = c.widened ? 0.75 : 1.0;
    snprintf(want, sizeof want, "call: projection %.4f %.4f %.4f", c.f2 * k, c.f3, 10.0 * k);
    // The last call must be the game's body, so the widened aspect is reported before the
    // projection is built.
    EXPECT_EQ(calls(r).back(), want) << c.aspect << " " << c.f2;
    EXPECT_EQ(linesWith(r.err, "call: widened 1.7778").size(), c.widened ? 1u : 0u);
    EXPECT_EQ(linesWith(r.err, "view projection for 1.7778 (from 80123456): horizontal scale 1.5000 -> 1.1250").size(),
              c.widened ? 1u : 0u)
        << r.err;
  }
}

// The hook lifts the life to the floor both before and after the game's update. The call lines
// show the life on entry to the game's body and the "left" lines the life after the hook, so the
// two lifts are checked apart.
TEST(Hooks, TortureKeepsItsLifeAtTheFloor) {
  auto r = inChild([] {
    playerRecord();
    be16(kStatus + 0x120, 200);  // the player's maximum life: the floor
    const u32 torture = 0x80320000;
    be16(torture + 0x5F2, 210);
    Ctx ctx{};
    ctx.gpr[3] = torture;
    rt::hle_TortureUpdate(ctx);  // off: the game lowers it to 180
    fprintf(stderr, "left %d\n", s16(torture + 0x5F2));
    rt::settings::get().pass_torture = true;
    rt::hle_TortureUpdate(ctx);  // 180 -> 200 before, 170 -> 200 after
    fprintf(stderr, "left %d\n", s16(torture + 0x5F2));
    be16(torture + 0x5F2, 0);  // a life of 0 is left to the game
    rt::hle_TortureUpdate(ctx);
    fprintf(stderr, "left %d\n", s16(torture + 0x5F2));
    be32(kWeaponAmmoPtr, 0xC0000100);  // no status record: the game's own update alone
    be16(torture + 0x5F2, 100);
    rt::hle_TortureUpdate(ctx);
    fprintf(stderr, "left %d\n", s16(torture + 0x5F2));
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The second value is 200 and not 180, which shows the lift before the update; the "left 200"
  // below shows the one after it.
  EXPECT_EQ(calls(r), (std::vector<std::string>{"call: torture life 210", "call: torture life 200",
                                                 "call: torture life 0", "call: torture life 100"}));
  EXPECT_EQ(linesStarting(r.err, "left "), (std::vector<std::string>{"left 180", "left 200", "left -30", "left 70"}));
  EXPECT_EQ(linesWith(r.err, "pass the torture: the torture's life (object 80320000) kept at 200").size(), 1u);
}

// The hook lends the game's body a phase of 0 and puts the real one back afterwards, unless the
// body itself changed the phase during the call.
TEST(Hooks, RadarShowsTheMapDuringAlertsAndKeepsTheGamesChange) {
  auto r = inChild([] {
    playerRecord();
    inPlay();
    rt::settings::get().radar_alert = true;
    Ctx ctx{};
    be16(kStatus + 0x13E, 1);
    rt::hle_RadarUpdate(ctx);
    fprintf(stderr, "kept %d\n", s16(kStatus + 0x13E));
    rt::hle_RadarUpdate(ctx);
    // The body writes 2 over the lent 0. Putting back the earlier 1 would undo the game's own
    // change, so 2 must remain.
    be16(kStatus + 0x100, 9);  // the game moves to evasion during the call
    rt::hle_RadarUpdate(ctx);
    fprintf(stderr, "kept %d\n", s16(kStatus + 0x13E));
    be16(kStatus + 0x100, 0);
    be16(kStatus + 0x13E, 0);
    // With the phase already 0 the body runs as usual and there is nothing to put back.
    rt::hle_RadarUpdate(ctx);
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(calls(r), (std::vector<std::string>{"call: radar phase 0", "call: radar phase 0", "call: radar phase 0",
                                                 "call: radar phase 0"}));
  EXPECT_EQ(linesStarting(r.err, "kept "), (std::vector<std::string>{"kept 1", "kept 2"}));
  // Three calls find an alert, but the line comes once.
  EXPECT_EQ(linesWith(r.err, "radar in alert mode"),
            std::vector<std::string>{"radar in alert mode: the radar shows the map (the game's phase: alert)"});
}

// Each call must write an opening marker, run the game's draw, and write a closing marker. The
// marker words differ with the crawl_shade setting, 5221 and 5220 at the end when on, 5231 and
// 5230 when off.
TEST(Hooks, OverlayBracketsTheGamesDrawWithMarkers) {
  auto r = inChild([] {
    Ctx ctx{};
    rt::hle_OverlayDraw(ctx);
    rt::settings::get().crawl_shade = false;
    rt::hle_OverlayDraw(ctx);
    // A repeat with the setting unchanged: the markers are written again, but no new log line
    // appears.
    rt::hle_OverlayDraw(ctx);
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> on = {"call: io CC008000 61/1", "call: io CC008000 7E5C5221/4", "call: overlay draw",
                                       "call: io CC008000 80/1",  "call: io CC008000 61/1",
                                       "call: io CC008000 7E5C5220/4"};
  std::vector<std::string> got = calls(r);
  // Three calls of six records each: two for the opening marker, the draw's note and its quad, and
  // two for the closing marker.
  ASSERT_EQ(got.size(), 18u) << r.err;
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 6), on);
  // Index 1 + 6 is the opening word of the second call.
  EXPECT_EQ(got[1 + 6], "call: io CC008000 7E5C5231/4");
  EXPECT_EQ(got[5 + 6], "call: io CC008000 7E5C5230/4");
  EXPECT_EQ(linesWith(r.err, "crawl view's shade ring"),
            (std::vector<std::string>{"crawl view's shade ring drawn as one layer",
                                      "crawl view's shade ring left out (setting crawl_shade)"}))
      << "the first call logs whatever the setting; a change logs again";
}

TEST(Hooks, XfbToTextureReadsThePictureBackAndMarksTheRadio) {
  auto r = inChild([] {
    be32(kXfbRenderModePtr, 0x80330000);
    // The render mode holds 640 at offset 4, 480 at 6 and 448 at 8. The readback takes 640x448,
    // while the snapshot is reported as 640x480, so the two heights must not be swapped.
    be16(0x80330004, 640), be16(0x80330006, 480), be16(0x80330008, 448);
    Ctx ctx{};
    ctx.gpr[3] = 0x80340000, ctx.gpr[4] = 0x80350000;
    rt::hle_XfbToTexture(ctx);  // not in play: no radio mark
    fprintf(stderr, "open %d\n", int(rt::tallcomOpen()));
    // Printed now because inPlay clears the recorded calls, and the three from the first
    // conversion would be lost.
    flushCalls();
    inPlay();
    g_retrace = 100;
    be32(kXfbToTextureBlack, 1);
    // The fake body set r4 to 0, so the texture address has to be given again; r3 still holds the
    // picture's address.
    ctx.gpr[4] = 0x80350000;
    rt::hle_XfbToTexture(ctx);
    // The mark was made at retrace 100. It still counts 30 retraces later, at 130, and has run out
    // at 131.
    for (u32 t : {130u, 131u}) {
      g_retrace = t;
      fprintf(stderr, "open at %u %d\n", t, int(rt::tallcomOpen()));
    }
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(calls(r), (std::vector<std::string>{"call: readback 80340000 640x448",
                                                 "call: xfb to texture 80350000",
                                                 "call: snapshot 80350000 640x480 black 0",
                                                 "call: xfb to texture 80350000",
                                                 "call: snapshot 80350000 640x480 black 1"}))
      << "a black picture is not read back";
  EXPECT_NE(r.err.find("open 0"), std::string::npos);
  EXPECT_NE(r.err.find("open at 130 1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("open at 131 0"), std::string::npos) << r.err;
  EXPECT_EQ(linesWith(r.err, "tallcom open").size(), 1u);
  EXPECT_EQ(linesWith(r.err, "tallcom closed").size(), 1u);
}

TEST(Hooks, DiscChangeAsksTheDriveForTheDisc) {
  auto r = inChild([] {
    // The number of the wanted disc is the byte at offset 6 of the disc ID that r4 points to.
    rt::wr8(0x80360006, 1);
    Ctx ctx{};
    ctx.gpr[4] = 0x80360000;
    rt::hle_DVDChangeDiskAsync(ctx);
    // Without a disc ID the drive is asked for nothing, but the game's own function still runs.
    ctx.gpr[4] = 0;
    rt::hle_DVDChangeDiskAsync(ctx);
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(calls(r), (std::vector<std::string>{"call: disc 1", "call: change disk", "call: change disk"}));
}

TEST(Hooks, OSLinkReportsTheModuleItLinked) {
  // The code check hears of a module once the game's OSLink linked it
  // (answered nonzero), with the arguments as the game gave them.
  auto r = inChild([] {
    for (u32 module : {kModule, 0x80510000u}) {
      // The module's number is the word at offset 0 and its bss size the word at 0x20: 0x1000 is
      // the 4096 bytes in the log.
      be32(module, module == kModule ? 1 : 2);
      be32(module + 0x20, 0x1000);
      Ctx ctx{};
      // The fake body overwrites both r3 and r4, so the expected addresses come out right only if
      // the hook kept its arguments before the call.
      ctx.gpr[3] = module, ctx.gpr[4] = 0x81100000;
      rt::hle_OSLink(ctx);
      fprintf(stderr, "answer %u\n", ctx.gpr[3]);
    }
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The second module was answered with 0, so no "linked" line follows its OSLink.
  EXPECT_EQ(calls(r), (std::vector<std::string>{"call: OSLink 80500000", "call: linked 80500000 bss 81100000",
                                                 "call: OSLink 80510000"}));
  EXPECT_EQ(linesWith(r.err, "answer "), (std::vector<std::string>{"answer 1", "answer 0"}));
  // The log names both modules, including the one the game's function did not link.
  EXPECT_EQ(linesWith(r.err, "OSLink: module"),
            (std::vector<std::string>{"OSLink: module 1 at 80500000, bss 81100000 (4096 bytes)",
                                      "OSLink: module 2 at 80510000, bss 81100000 (4096 bytes)"}));
  EXPECT_EQ(linesWith(r.err, "interpreter"),
            std::vector<std::string>{"module 2 at 80510000 is not recompiled: it runs in the interpreter"});
}

// A hook that cannot find the game's body must end the process with code 1 and name itself,
// instead of going on without it.
TEST(Hooks, AHookWithoutTheGamesBodyStopsTheProgram) {
  struct Case {
    void (*hook)(Ctx&);
    const char* name;
  } cases[] = {{rt::hle_OSLink, "OSLink"},
               {rt::hle_TortureUpdate, "TortureUpdate"},
               {rt::hle_RadarUpdate, "RadarUpdate"},
               {rt::hle_PADClampCircle, "PADClampCircle"},
               {rt::hle_VesperineReadCard, "VesperineReadCard"},
               {rt::hle_MakeProjection, "MakeProjection"},
               {rt::hle_XfbToTexture, "XfbToTexture"},
               {rt::hle_DVDChangeDiskAsync, "DVDChangeDiskAsync"},
               {rt::hle_OverlayDraw, "OverlayDraw"}};
  for (const Case& c : cases) {
    auto r = inChild([&] {
      // Replaces the call table that setUp has just filled, so it has to come before the hook is
      // called.
      setHooked(false);
      Ctx ctx{};
      c.hook(ctx);
    });
    EXPECT_TRUE(r.exited) << c.name;
    EXPECT_EQ(r.exitCode, 1) << c.name;
    const std::string want =
        std::string("FATAL: hle_") + c.name + ": " + c.name + " is not hooked at its symbols.txt address";
    // Checked without ASSERT, so one hook with the wrong message does not keep the rest from being
    // tried.
    EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
  }
}

// Needs no fixture memory and runs in the test process itself. The section carries no data, but
// the loader must still take exactly the four bytes of the tag and refuse anything else.
TEST(Hooks, HleSectionIsItsTagAlone) {
  rt::state::Writer w;
  rt::hleSaveState(w);
  ASSERT_EQ(w.data, (std::vector<rt::u8>{'H', 'L', 'E', ' '}));
  rt::state::Reader good(w.data);
  rt::hleLoadState(good);
  EXPECT_TRUE(good.ok);
  // Nothing left over means the load stopped at the section's end, where a following section would
  // begin.
  EXPECT_EQ(good.remaining(), 0u);
  // One is a byte too short; the other has the right length but belongs to another section.
  const std::vector<rt::u8> shortOne = {'H', 'L', 'E'}, other = {'G', 'F', 'X', ' '};
  for (const auto& bytes : {shortOne, other}) {
    rt::state::Reader r(bytes);
    rt::hleLoadState(r);
    EXPECT_FALSE(r.ok);
  }
  EXPECT_EQ(rt::state::g_sectionCalls.hle.save, rt::hleSaveState) << "the save states call it";
  EXPECT_EQ(rt::unlocks::state(0), -1);
  EXPECT_EQ(rt::unlocks::name(0), "");
}

}  // namespace
}  // namespace gametest
