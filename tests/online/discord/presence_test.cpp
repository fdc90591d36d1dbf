// What the presence shows for each state of the game, the quoting and field
// rules of its JSON, the area table and the socket search order.
#include "online/discord/presence.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "expected.h"
#include "online/discord/discord.h"
#include "online/discord/ipc.h"
#include "online/discord/json.h"
#include "test_clock.h"

namespace {

using rt::discord::Phase;

// These tests call the presence functions directly, without a worker or a socket: they report game
// states and compare the resulting activity, log lines and status text, then check the JSON
// helpers and the list of socket paths against tables. The presence keeps its state between calls,
// so this fixture resets it before and after each test, and the activity test does so again for
// each case. The socket tests change the process's environment and have to put it back.
class Presence : public testing::Test {
 protected:
  void SetUp() override {
    rt::discord::resetForTest();
    rt::discord::setClock(&clock);
  }
  void TearDown() override {
    rt::discord::setClock(nullptr);
    rt::discord::resetForTest();
  }
  qvtest::TestClock clock;
};

TEST_F(Presence, ActivityFollowsTheGame) {
  struct Report {
    Phase phase;
    const char* stage;
    bool tallcom;
    const char* achievements;
  };
  struct Case {
    const char* name;
    std::vector<Report> reports;
    bool launcher;
    // Without the closing brace: activityTail adds the rest, which is the same for each case.
    const char* json;  // up to the assets
    const char* summary;
  };
  const Case cases[] = {
      {"before any report", {}, false, R"({"details":"Starting up")", "Starting up"},
      {"booting",
       {{Phase::StartingUp, "init", false, ""}},
       false,
       R"({"details":"Starting up","timestamps":{"start":1700000000})",
       "Starting up"},
      {"title",
       {{Phase::MainMenu, "n_title", false, ""}},
       false,
       R"({"details":"In the main menu","timestamps":{"start":1700000000})",
       "In the main menu"},
      {"launcher over the game",
       {{Phase::Playing, "area01a", false, ""}},
       true,
       R"({"details":"In the launcher")",
       "In the launcher"},
      {"play",
       {{Phase::Playing, "area01a", false, ""}},
       false,
       R"({"details":"Grevmoor Docks","state":"Sneaking","timestamps":{"start":1700000000})",
       "Grevmoor Docks, Sneaking"},
      {"radio",
       {{Phase::Playing, "area09a", true, ""}},
       false,
       R"({"details":"Wardens' Keep","state":"On the tallcom","timestamps":{"start":1700000000})",
       "Wardens' Keep, On the tallcom"},
      {"stage without a name, achievements area with a tab",
       {{Phase::Playing, "area77q", false, "Dock\t7"}},
       false,
       R"({"details":"Dock\u00097","state":"Sneaking","timestamps":{"start":1700000000})",
       "Dock\t7, Sneaking"},
      {"a row with an empty name",
       {{Phase::Playing, "area18a", false, "Lab \"B\""}},
       false,
       R"({"details":"Lab \"B\"","state":"Sneaking","timestamps":{"start":1700000000})",
       "Lab \"B\", Sneaking"},
      {"nothing known",
       {{Phase::Playing, "area77q", false, ""}},
       false,
       R"({"details":"Grevmoor Island","state":"Sneaking","timestamps":{"start":1700000000})",
       "Grevmoor Island, Sneaking"},
      {"cutscene after play keeps the area",
       {{Phase::Playing, "area02a", true, ""}, {Phase::Cutscene, "demo12a", false, ""}},
       false,
       R"({"details":"Saltmarsh Causeway","state":"Watching a cutscene","timestamps":{"start":1700000000})",
       "Saltmarsh Causeway, Watching a cutscene"},
      {"the main menu clears it",
       {{Phase::Playing, "area02a", false, ""},
        {Phase::MainMenu, "n_menu", false, ""},
        {Phase::Cutscene, "demo50a", false, ""}},
       false,
       R"({"details":"Grevmoor Island","state":"Watching a cutscene","timestamps":{"start":1700000000})",
       "Grevmoor Island, Watching a cutscene"},
      {"a newline in the area",
       {{Phase::Playing, "", false, "Pier\n2"}},
       false,
       R"({"details":"Pier\u000a2","state":"Sneaking","timestamps":{"start":1700000000})",
       "Pier\n2, Sneaking"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt::discord::resetForTest();
    // Put back for each case, since the advance below moves it by 30 s per report and the expected
    // start is the same for all.
    clock.unix = 1700000000;
    // Caught and thrown away: a stage without a name logs a line, which is the subject of the next
    // test.
    testing::internal::CaptureStderr();
    for (const Report& r : c.reports) {
      rt::discord::gameUpdate(r.phase, r.stage, r.tallcom, r.achievements);
      clock.advance(30);  // the time shown counts from the first report
    }
    testing::internal::GetCapturedStderr();
    // Set in each case, after the reports, so that the launcher is seen to outrank a game in play
    // and does not stay on for the case after it.
    rt::discord::setLauncher(c.launcher);
    const rt::discord::Activity a = rt::discord::currentActivity();
    EXPECT_EQ(a.json, c.json + qvtest::activityTail());
    EXPECT_EQ(a.summary, c.summary);
  }
}

TEST_F(Presence, AStageWithoutANameIsLoggedOncePerChange) {
  struct Step {
    const char* stage;
    const char* achievements;
    const char* line;  // "" for none
  };
  // Only the last unnamed stage is remembered. area78q stays silent after the visit to area01a,
  // because no other unnamed stage came between, but area77q is logged again at the end, although
  // it was the first one logged.
  const Step steps[] = {
      {"area77q", "", "stage area77q: no area name of its own\n"},
      {"area77q", "", ""},
      {"area77q", "", ""},
      {"area78q", "Rust Pier", "stage area78q: no area name of its own; RetroAchievements says Rust Pier\n"},
      {"area01a", "", ""},
      {"area78q", "Rust Pier", ""},
      {"area77q", "", "stage area77q: no area name of its own\n"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.stage);
    testing::internal::CaptureStderr();
    rt::discord::gameUpdate(Phase::Playing, s.stage, false, s.achievements);
    const std::string err = testing::internal::GetCapturedStderr();
    if (*s.line) {
      EXPECT_NE(err.find(std::string("discord] ") + s.line), std::string::npos) << err;
      // One newline in all means that the expected line is the only one written.
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

TEST_F(Presence, AreaNames) {
  struct Case {
    const char* stage;
    const char* name;
  };
  // The match is exact: a shorter name, capitals or a trailing blank find nothing. A row with an
  // empty name gives the same result as no row at all.
  for (Case c : {Case{"area01a", "Grevmoor Docks"}, Case{"area19a", "Crown Summit"}, Case{"area18a", ""},
                 Case{"area01", ""}, Case{"AREA01A", ""}, Case{"area01a ", ""}, Case{"", ""}}) {
    // The result is a C string that is empty, not null, when there is no name, so callers can test
    // its first character.
    EXPECT_STREQ(rt::discord::areaName(c.stage), c.name) << c.stage;
  }
}

TEST_F(Presence, StatusLines) {
  const char* texts[] = {
      "Not available in this build.",
      "Off in automated test runs.",
      "Off: nothing goes to Discord.",
      "The Discord app is not running on this PC (Quorvane looks again every 20 s).",
      "Connecting to the Discord app...",
      "Shown on your Discord profile.",
      "The Discord app did not take the connection (the log says why).",
      "",
  };
  EXPECT_EQ(rt::discord::statusText(), texts[0]) << "before any start";
  // The number is cast straight to Status, so the texts above have to stand in the order of the
  // enum's values.
  for (int v = 0; v < 8; ++v) {
    rt::discord::setStatus(rt::discord::Status(v));
    EXPECT_EQ(rt::discord::statusText(), texts[v]) << v;
  }
}

TEST(DiscordJson, Quoting) {
  struct Case {
    // A std::string rather than a C string, because one case holds a NUL. Its length of 8 is given
    // by hand (3 + 1 + 4), as a plain literal would end at the NUL.
    std::string text;
    const char* quoted;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"tab\there", R"("tab\u0009here")"},
      {"two\nlines\r", R"("two\u000alines\u000d")"},
      {std::string("nul\0byte", 8), R"("nul\u0000byte")"},
      {"\x1f\x20\x7f", "\"\\u001f \x7f\""},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir\\", R"("C:\\dir\\")"},
      {"Ölmühle – 島", "\"Ölmühle – 島\""},
      {"", R"("")"},
  };
  for (const Case& c : cases) EXPECT_EQ(rt::discord::json(c.text), c.quoted) << c.quoted;
}

TEST(DiscordJson, FieldReading) {
  struct Case {
    const char* text;
    const char* name;
    const char* value;
  };
  const char* kError =
      R"({"cmd":"SET_ACTIVITY","data":{"code":4002,"message":"child fails"},"evt":"ERROR","nonce":"3"})";
  // field searches the text and does not parse it. It finds "code" inside the nested data, skips
  // extra blanks and colons, and takes a bare value as it stands, so null comes back as the text
  // "null". A quoted value ends at the next quote, even an escaped one: say \"hi\" gives say and
  // one backslash. The quotes belong to the name searched for, so "evtx" is no match for "evt".
  const Case cases[] = {
      {R"({"evt":"READY"})", "evt", "READY"},
      {kError, "code", "4002"},
      {kError, "message", "child fails"},
      {kError, "evt", "ERROR"},
      {kError, "nonce", "3"},
      {R"({"evt" : : "X"})", "evt", "X"},
      {R"({"nonce":null,"evt":"READY"})", "nonce", "null"},
      {R"({"a":1})", "b", ""},
      {R"({"m":"never closed)", "m", ""},
      {R"({"n":12)", "n", "12"},
      {R"({"m":"say \"hi\""})", "m", "say \\"},
      {R"({"evtx":"A","evt":"B"})", "evt", "B"},
      {R"(["evt"])", "evt", "]"},
      {"", "evt", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(rt::discord::field(c.text, c.name), c.value) << c.text << " / " << c.name;
}

TEST(DiscordJson, CommandsAndHandshake) {
  // An empty activity leaves the key out instead of sending an empty object; that is the clear.
  // The pid is written as a number, the nonce as a string.
  EXPECT_EQ(rt::discord::command("", 4321, 1), R"({"cmd":"SET_ACTIVITY","args":{"pid":4321},"nonce":"1"})");
  EXPECT_EQ(rt::discord::command(R"({"details":"x"})", 7, 12),
            R"({"cmd":"SET_ACTIVITY","args":{"pid":7,"activity":{"details":"x"}},"nonce":"12"})");
  EXPECT_EQ(rt::discord::handshake("123456789012345678"), R"({"v":1,"client_id":"123456789012345678"})");
}

class SocketSearch : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* v = getenv(name);
      // The flag tells a variable that was unset from one that was set but empty, so that TearDown
      // can restore either.
      saved_.emplace_back(v ? v : "", v != nullptr);
    }
  }
  void TearDown() override {
    // saved_ was filled in the order of kNames, so one index serves both.
    for (size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i].second)
        setenv(kNames[i], saved_[i].first.c_str(), 1);
      else
        unsetenv(kNames[i]);
    }
  }
  static constexpr const char* kNames[] = {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"};
  std::vector<std::pair<std::string, bool>> saved_;
};

TEST_F(SocketSearch, BasesThenSubfoldersThenNumbers) {
  setenv("XDG_RUNTIME_DIR", "/run/user/1000/", 1);
  setenv("TMPDIR", "/var/tmp", 1);
  // Set but empty counts as unset: TMP adds no base.
  setenv("TMP", "", 1);
  unsetenv("TEMP");
  const std::vector<std::string> paths = rt::discord::socketPaths();
  // Three bases (XDG_RUNTIME_DIR, TMPDIR and the fixed /tmp), each with 7 places (the base itself
  // and six sub-folders) and 10 socket numbers.
  ASSERT_EQ(paths.size(), 3u * 7 * 10);
  // The index is 70 * base + 10 * folder + number: 209 is 2 * 70 + 6 * 10 + 9, the last path of
  // /tmp. The slash at the end of the first base is not doubled.
  const std::pair<size_t, const char*> expected[] = {
      {0, "/run/user/1000/discord-ipc-0"},
      {1, "/run/user/1000/discord-ipc-1"},
      {9, "/run/user/1000/discord-ipc-9"},
      {10, "/run/user/1000/app/com.discordapp.Discord/discord-ipc-0"},
      {20, "/run/user/1000/app/dev.vencord.Vesktop/discord-ipc-0"},
      {30, "/run/user/1000/snap.discord/discord-ipc-0"},
      {40, "/run/user/1000/.flatpak/com.discordapp.Discord/xdg-run/discord-ipc-0"},
      {50, "/run/user/1000/app/com.discordapp.DiscordCanary/discord-ipc-0"},
      {69, "/run/user/1000/snap.discord-canary/discord-ipc-9"},
      {70, "/var/tmp/discord-ipc-0"},
      {140, "/tmp/discord-ipc-0"},
      {209, "/tmp/snap.discord-canary/discord-ipc-9"},
  };
  for (auto [at, path] : expected) EXPECT_EQ(paths[at], path) << at;
}

TEST_F(SocketSearch, PathsTooLongForASocketAreLeftOut) {
  // 1 + 80 + 1 bytes of base: "discord-ipc-N" fits at 95 bytes, and with
  // "snap.discord/" (108) or any longer sub-folder it does not.
  const std::string base = "/" + std::string(80, 'x');
  setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
  unsetenv("TMPDIR");
  unsetenv("TMP");
  unsetenv("TEMP");
  const std::vector<std::string> paths = rt::discord::socketPaths();
  // The long base keeps only its own 10 paths and loses its 60 in sub-folders, while /tmp keeps
  // all 70.
  ASSERT_EQ(paths.size(), 10u + 70u);
  EXPECT_EQ(paths[0], base + "/discord-ipc-0");
  EXPECT_EQ(paths[9], base + "/discord-ipc-9");
  EXPECT_EQ(paths[10], "/tmp/discord-ipc-0");
  // 103 bytes exactly still fits.
  const std::string edge = "/" + std::string(103 - 1 - 1 - 13, 'y');
  setenv("XDG_RUNTIME_DIR", edge.c_str(), 1);
  EXPECT_EQ(rt::discord::socketPaths()[0], edge + "/discord-ipc-0");
  // A slash, 88 letters, another slash and the 13 characters of "discord-ipc-0" make 103.
  EXPECT_EQ(rt::discord::socketPaths()[0].size(), 103u);
  // One byte more gives 104, so none of this base's paths are left and the list starts with /tmp.
  const std::string over = edge + "z";
  setenv("XDG_RUNTIME_DIR", over.c_str(), 1);
  EXPECT_EQ(rt::discord::socketPaths()[0], "/tmp/discord-ipc-0");
}

}  // namespace
