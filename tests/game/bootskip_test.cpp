// The logo and intro skip over scripted retrace timelines: the stage slots
// as the game fills them, a memory-card command counter, and the speed and
// Start calls recorded.
#include <gtest/gtest.h>

#include "game/game.h"
#include "game_fixture.h"
#include "runtime/settings/settings.h"

namespace gametest {
namespace {

// Retraces `from` to `to`, inclusive, with the slots holding `a` and `b`.
void run(u32 from, u32 to, const char* a, const char* b) {
  // The slots are written once, before the first tick, so the whole span sees the same pair. A
  // change of stage takes another call of run.
  stage(kStageSlotA, a);
  stage(kStageSlotB, b);
  for (g_retrace = from; g_retrace <= to; ++g_retrace) rt::gameStateTick();
  // The loop leaves the counter at to + 1. Setting it back lets say() name the last retrace that
  // was ticked: 60, not 61, after a run from 1 to 60.
  g_retrace = to;
}

// Writes to standard error at once, while the recorded calls wait for the flush after the body.
// The "at" lines therefore come before the "call:" lines, and the output does not tell how the two
// interleaved.
void say(const char* what) {
  fprintf(stderr, "at %u: %s state %d hidden %d\n", g_retrace, what, rt::bootSkipState(), int(rt::cinematicSkip()));
}

// Keeps the speed calls in the order they were made and drops the six characters of "call: ".
// Start holds are left out, as they have checks of their own.
std::vector<std::string> speeds(const std::string& err) {
  std::vector<std::string> out;
  for (const std::string& l : linesWith(err, "call: "))
    if (l.find("call: vi") == 0 || l.find("call: audio") == 0 || l.find("call: dvd") == 0) out.push_back(l.substr(6));
  return out;
}

const std::vector<std::string> kFast = {"vi 600", "audio 10.01 mute 1", "dvd 10.01"};
// The mute stays on when the normal speed returns for the hidden card check, and goes off once the
// sound may be heard again.
std::vector<std::string> normal(bool mute) { return {"vi 60", mute ? "audio 1.00 mute 1" : "audio 1.00 mute 0", "dvd 1.00"}; }
// The left side is taken by value, so a chain that begins with kFast appends to a copy and the
// constant stays as it is.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(BootSkip, OffDecidesAtOnceAndTouchesNothing) {
  auto r = inChild([] {
    run(1, 40, "init", "");
    say("off");
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("at 40: off state 5 hidden 0"), std::string::npos) << r.err;
  EXPECT_TRUE(speeds(r.err).empty());
  // The search covers the whole output, so the label given to say() in this test must not contain
  // "skip" either.
  EXPECT_TRUE(linesWith(r.err, "skip").empty()) << r.err;
}

TEST(BootSkip, FromTheBootThroughTheIntroToTheTitle) {
  auto r = inChild([] {
    rt::settings::get().skip_logos = true;
    run(1, 60, "init", "");
    say("logos");
    // The tick at 61 is the first to see the counter move from 0. The logos began at retrace 1, so
    // they end after 61 - 1 = 60 retraces, which is the 1.0 s in the expected log line.
    g_cardCommands = 1;  // the game begins its memory-card check
    run(61, 61, "n_title", "");
    say("card check");
    run(62, 120, "n_title", "n_title");
    // Slot A alone is enough to enter state 3, and elapsed time counts from here, retrace 121. No
    // Start is held while the two slots still differ.
    run(121, 130, "demo50a", "n_title");
    say("intro loading");
    run(131, 220, "demo50a", "demo50a");  // elapsed 10 to 99 of the intro state
    say("intro");
    // Slot A leaving the intro ends the pressing, but the picture stays hidden until slot B names
    // the title too, at 231.
    run(221, 221, "n_title", "demo50a");
    say("title loading");
    run(222, 230, "n_title", "demo50a");
    run(231, 231, "n_title", "n_title");
    say("title");
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(linesStarting(r.err, "at "),
            (std::vector<std::string>{"at 60: logos state 1 hidden 1", "at 61: card check state 2 hidden 1",
                                      "at 130: intro loading state 3 hidden 1", "at 220: intro state 3 hidden 1",
                                      "at 221: title loading state 4 hidden 1", "at 231: title state 5 hidden 0"}));
  // Five groups for the five states passed through: fast logos, muted card check, fast intro,
  // title loading, title shown.
  EXPECT_EQ(speeds(r.err), kFast + normal(true) + kFast + normal(false) + normal(false));
  // Start is held at elapsed 30–37, 60–67 and 90–97 of the intro (it
  // entered at retrace 121), and let go on the other retraces.
  std::vector<std::string> holds = linesWith(r.err, "call: hold");
  // Three presses of 8 retraces each make 24.
  EXPECT_EQ(linesWith(r.err, "call: hold 1").size(), 24u);
  ASSERT_FALSE(holds.empty());
  EXPECT_EQ(holds.back(), "call: hold 0");
  // The checks below match from the start of a line, so no bracketed prefix may be left in front
  // of a message.
  EXPECT_EQ(linesWith(r.err, "] ").size(), 0u);
  std::vector<std::string> log;
  for (const std::string& l : linesWith(r.err, "")) {
    if (l.find("skipping") == 0 || l.find("logos skipped") == 0 || l.find("intro skipped") == 0 ||
        l.find("title screen") == 0)
      log.push_back(l);
  }
  EXPECT_EQ(log, (std::vector<std::string>{
                     "skipping the logos and the intro (Skip intro logos)",
                     "logos skipped: the memory card check after 60 retraces (1.0 s of the game's time)",
                     "intro skipped (Start pressed 3 times): stage n_title", "title screen shown: stage n_title"}));
}

TEST(BootSkip, TheIntroThatNeverTakesStartEndsAtTheTwentiethPress) {
  auto r = inChild([] {
    rt::settings::get().skip_logos = true;
    run(1, 1, "init", "");
    run(2, 2, "demo50a", "demo50a");  // the intro before any card command
    run(3, 3, "demo50a", "demo50a");  // the intro state begins here
    say("intro");
    run(4, 3 + 599, "demo50a", "demo50a");
    say("elapsed 599");
    // Presses come every 30 retraces, so elapsed 600 is the twentieth. The skip gives up there
    // instead of holding Start again, which leaves 19 counted presses with a hold.
    run(3 + 600, 3 + 600, "demo50a", "demo50a");
    say("elapsed 600");
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("at 3: intro state 3 hidden 1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("at 602: elapsed 599 state 3 hidden 1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("at 603: elapsed 600 state 5 hidden 0"), std::string::npos) << r.err;
  EXPECT_EQ(linesWith(r.err, "the intro did not take Start: left to play").size(), 1u) << r.err;
  // Held at elapsed 1–7, then 8 retraces from each of the 19 counted presses
  // before the last.
  EXPECT_EQ(linesWith(r.err, "call: hold 1").size(), 7u + 19u * 8u);
  // The intro reached first keeps the fast speed until the intro state
  // sets it again.
  EXPECT_EQ(speeds(r.err), kFast + kFast + normal(false));
}

TEST(BootSkip, TheCardQuestionIsShownOnceThenTheIntroHidesAgain) {
  auto r = inChild([] {
    rt::settings::get().skip_logos = true;
    run(1, 1, "init", "");
    g_cardCommands = 5;
    run(2, 2, "init", "");  // the check begins: state 2 from retrace 2
    run(3, 92, "n_title", "n_title");
    say("elapsed 90");
    // The limit of 90 is still hidden when reached: the check began at retrace 2, so 92 is elapsed
    // 90 and 93 is the first retrace that shows the picture.
    run(93, 93, "n_title", "n_title");
    say("elapsed 91");
    run(94, 300, "n_title", "n_title");
    run(301, 301, "demo50a", "n_title");
    say("intro");
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("at 92: elapsed 90 state 2 hidden 1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("at 93: elapsed 91 state 2 hidden 0"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("at 301: intro state 3 hidden 1"), std::string::npos) << r.err;
  EXPECT_EQ(linesWith(r.err, "the memory card check is asking something: shown").size(), 1u);
  // The third group is the moment the question is shown: the speed was normal already, but the
  // sound has to come back. The intro then goes fast and mute again.
  EXPECT_EQ(speeds(r.err), kFast + normal(true) + normal(false) + kFast);
}

TEST(BootSkip, EveryOtherWayOutShowsThePicture) {
  // The two endless timelines stop 3001 retraces after the logos began and 601 after the title
  // began to load, so the message must have come by then. For the press counts, the intro state
  // begins at retrace 3: ending at 33 reaches elapsed 30 and one press, ending at 30 reaches only
  // 27 and none. The hold just after the start is not counted.
  struct Case {
    const char* name;
    std::function<void()> timeline;
    const char* reason;
  } cases[] = {
      {"a play area first", [] { run(1, 5, "init", ""), run(6, 6, "area01", ""); },
       "stage area01 before the intro: nothing to skip"},
      {"logos for ever", [] { run(1, 3002, "init", ""); }, "the logos did not end in time: left to play"},
      {"a stage after the card check",
       [] { run(1, 1, "init", ""), g_cardCommands = 1, run(2, 2, "init", ""), run(3, 3, "demo01", ""); },
       "stage demo01 before the intro: nothing to skip"},
      {"one press", [] { run(1, 1, "init", ""), run(2, 33, "demo50a", "demo50a"), run(34, 34, "", ""); },
       "intro skipped (Start pressed 1 time): stage "},
      {"no press", [] { run(1, 1, "init", ""), run(2, 30, "demo50a", "demo50a"), run(31, 31, "", ""); },
       "intro skipped (Start pressed 0 times): stage "},
      {"empty slots load the title",
       [] { run(1, 1, "init", ""), run(2, 4, "demo50a", "demo50a"), run(5, 5, "n_title", "demo50a"), run(6, 6, "", ""); },
       "title screen shown: stage "},
      {"a slow title",
       [] { run(1, 1, "init", ""), run(2, 4, "demo50a", "demo50a"), run(5, 606, "n_title", "demo50a"); },
       "the title took long to load: shown"},
  };
  // Each timeline needs its own child, because the skip decides once per process and some cases
  // move the card counter.
  for (const Case& c : cases) {
    auto r = inChild([&] {
      rt::settings::get().skip_logos = true;
      c.timeline();
      say("end");
    });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(linesWith(r.err, c.reason).size(), 1u) << c.name << "\n" << r.err;
    // A reason that begins with "intro skipped" leaves the title still loading, so that case ends
    // hidden in state 4. The others must end in state 5 with the picture shown.
    const bool ended = std::string(c.reason).find("intro skipped") != 0;
    EXPECT_EQ(linesWith(r.err, ended ? "end state 5 hidden 0" : "end state 4 hidden 1").size(), 1u)
        << c.name << "\n" << r.err;
  }
}

}  // namespace
}  // namespace gametest
