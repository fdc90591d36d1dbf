// The achievements client through its product path: rt::ra's calls on the
// main thread, requests on its workers through libcurl to a fake service on
// loopback, the demo disc hashed on its own thread, guest memory read by the
// set's conditions.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "ra_fixture.h"
#include "runtime/settings/credentials.h"
#include "tempdir.h"

namespace ratest {
namespace {

// Each entry gives id, title, description, condition, badge and points. The points add up to 35,
// the total the first test expects, and only 15 of them can be earned because 103 stays locked.
const std::vector<SetEntry> kSet = {
    {101, "First Light", "A byte of memory turns to 1.", "0xH1000=1", "00101", 5},
    // The last word of the 24 MiB, big-endian as the console holds it.
    {102, "Last Word", "The last word holds 12345678.", "0xG17ffffc=305419896", "00102", 10},
    // Past the 24 MiB the service can see: never true.
    {103, "Past The End", "Beyond the console's memory.", "0xH1800000=1", "00103", 20},
};

// Makes the service recognise the demo disc by its hash and hand out this set. The set is moved
// into the configuration, so the lambda is good for one call.
void knowTheDemo(FakeService& service, std::vector<SetEntry> set = kSet) {
  service.configure([&](FakeService::Config& c) {
    c.hash = demoHash();
    c.set = std::move(set);
  });
}

// The size is checked first: the unsigned subtraction would wrap for a string shorter than its
// tail, and compare would then throw.
bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(RaClient, TokenLoginLoadsTheDemoSetAndUnlocksReachTheService) {
  FakeService service;
  knowTheDemo(service);
  // The client runs in a child process, where RA_CHECK tests what it reports. The service stays in
  // the parent, which afterwards tests what was asked of it and what the child logged.
  auto r = qvtest::runChild([&] {
    startChild(service);
    rt::ra::init(QV_DEMO_ISO);
    RA_CHECK(rt::ra::status().busy);
    RA_CHECK(pumpUntil(loaded));
    rt::ra::Status s = rt::ra::status();
    RA_CHECK(s.enabled && s.loggedIn && !s.busy);
    RA_CHECK(s.user == "Player One" && s.points == 25 && s.game == "Quorvane Demo");
    // None of the three is unlocked yet. An empty message means there is nothing to complain of.
    RA_CHECK(s.unlocked == 0 && s.total == 3 && s.unlockedPoints == 0 && s.totalPoints == 35 && s.message.empty());
    auto& pops = rt::ra::popups();
    RA_CHECK(pops.size() == 2);
    RA_CHECK(pops[0].title == "RETROACHIEVEMENTS" && pops[0].text == "Logged in as Player One (25 points)." &&
             pops[0].image.empty() && pops[0].shownAt == -1);
    RA_CHECK(pops[1].title == "Quorvane Demo" && pops[1].text == "0 of 3 achievements unlocked, 0 of 35 points.");
    RA_CHECK(endsWith(pops[1].image, "/Images/000042.png"));
    // Frames in which every condition is false. They show that nothing unlocks by itself, and
    // rcheevos needs to see a condition false once before it lets it trigger.
    for (int i = 0; i < 5; ++i) retrace();
    RA_CHECK(pops.size() == 2);
    poke(0x1000, 1);
    RA_CHECK(pumpUntil([&] { return pops.size() == 3; }));
    // Most significant byte first: 0x12 goes to 0x17FFFFC and 0x78 to 0x17FFFFF, the last byte
    // below 0x1800000. No frame runs between the four pokes, so the condition never sees half a
    // word.
    const rt::u8 word[4] = {0x12, 0x34, 0x56, 0x78};
    for (int i = 0; i < 4; ++i) poke(0x17FFFFC + i, word[i]);
    // Makes the byte that achievement 103 names hold 1. It must stay locked all the same, as the
    // checks on the count and the rows show.
    poke(0x1800000, 1);
    RA_CHECK(pumpUntil([&] { return pops.size() == 4; }));
    RA_CHECK(pops[2].title == "ACHIEVEMENT UNLOCKED  -  5 POINTS" &&
             pops[2].text == "First Light\nA byte of memory turns to 1." && endsWith(pops[2].image, "/Badge/00101.png"));
    RA_CHECK(pops[3].title == "ACHIEVEMENT UNLOCKED  -  10 POINTS" && pops[3].text.rfind("Last Word\n", 0) == 0);
    // The popups can come before the service has heard of the unlocks, so the requests are waited
    // for separately.
    RA_CHECK(pumpUntil([&] { return service.countFromChild("awardachievement") == 2; }));
    // More frames for the answers to be taken in, and for any further unlock to show itself before
    // the totals are read.
    for (int i = 0; i < 20; ++i) retrace();
    s = rt::ra::status();
    // 5 + 10 points from this set, added to the 25 the account had at login, make 40.
    RA_CHECK(s.unlocked == 2 && s.unlockedPoints == 15 && s.points == 40);
    std::vector<rt::ra::Achievement> rows = rt::ra::achievements();
    RA_CHECK(rows.size() == 3);
    // Locked first, then unlocked; each with the badge of its state.
    RA_CHECK(rows[0].id == 103 && !rows[0].unlocked && endsWith(rows[0].image, "/Badge/00103_lock.png"));
    RA_CHECK(rows[1].id == 101 && rows[1].unlocked && endsWith(rows[1].image, "/Badge/00101.png"));
    RA_CHECK(rows[2].id == 102 && rows[2].unlocked && rows[2].points == 10);
  });
  expectChildOk(r);
  // Every request the service saw, in order of arrival. The comparison is exact, so a repeated
  // login or a third award would fail it as well.
  std::vector<std::string> order;
  for (const Call& c : service.calls()) {
    order.push_back(c.r);
    EXPECT_EQ(c.userAgent.rfind("Quorvane/", 0), 0u) << c.userAgent;
    EXPECT_NE(c.userAgent.find(" (Linux) rcheevos/10.6"), std::string::npos) << c.userAgent;
  }
  const std::vector<std::string> expected = {"login", "gameid", "patch", "unlocks", "postactivity", "awardachievement",
                                             "awardachievement"};
  EXPECT_EQ(order, expected);
  std::vector<Call> game = service.calls("gameid");
  ASSERT_EQ(game.size(), 1u);
  EXPECT_EQ(game[0].fields["m"], demoHash());
  std::vector<Call> awards = service.calls("awardachievement");
  ASSERT_EQ(awards.size(), 2u);
  // A set, because the two awards may arrive in either order.
  std::set<std::string> ids;
  for (Call& a : awards) {
    ids.insert(a.fields["a"]);
    EXPECT_EQ(a.fields["h"], "0");
    EXPECT_EQ(a.fields["m"], demoHash());
    EXPECT_EQ(a.fields["t"], "tok-123");
  }
  EXPECT_EQ(ids, (std::set<std::string>{"101", "102"}));
  // A login with the stored token sends no password field.
  EXPECT_EQ(service.calls("login")[0].fields.count("p"), 0u);
  EXPECT_NE(r.err.find("disc hash " + demoHash()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Attempting to log in (with token)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("achievement unlocked: First Light (5 points)"), std::string::npos) << r.err;
  // The user name never reaches the log through the login line.
  EXPECT_EQ(r.err.find("log in Player"), std::string::npos) << r.err;
}

// One way a login can go. message is matched as a prefix, so the empty one in the successful case
// accepts any text.
struct LoginCase {
  const char* name;
  std::function<void(FakeService::Config&)> setup;
  const char* tokenBefore;  // the stored token at start
  const char* password;     // a password login with this, or none
  bool loggedIn;
  const char* message;      // the start of the status line
  const char* tokenAfter;   // what the settings keep
};

TEST(RaClient, LoginOutcomesAndTheStoredToken) {
  // A login the service refuses clears the stored token, even an older one that was there before a
  // wrong password. A service that fails with 503 has said nothing about the token, so it is kept
  // for the next start.
  const LoginCase cases[] = {
      {"password", [](FakeService::Config&) {}, "", "pass word+1", true, "", "tok-123"},
      {"expired token", [](FakeService::Config& c) { c.refuseCode = "expired_token"; }, "tok-123", nullptr, false,
       "Login failed: Invalid user/password", ""},
      {"wrong password", [](FakeService::Config&) {}, "old-token", "wrong", false,
       "Login failed: Invalid user/password", ""},
      {"service failing", [](FakeService::Config& c) { c.loginStatus = 503; }, "tok-123", nullptr, false,
       "Login failed: ", "tok-123"},
  };
  for (const LoginCase& c : cases) {
    FakeService service;
    knowTheDemo(service);
    service.configure(c.setup);
    auto r = qvtest::runChild([&] {
      startChild(service);
      auto& s = rt::settings::get();
      // Has to come after startChild, which stores a token of its own, and before init, which logs
      // in with whatever is stored.
      s.ra_token = c.tokenBefore;
      rt::ra::init(QV_DEMO_ISO);
      if (c.password) rt::ra::login("Player", c.password);
      RA_CHECK(rt::ra::status().busy);
      RA_CHECK(pumpUntil([] { return !rt::ra::status().busy; }));
      const rt::ra::Status st = rt::ra::status();
      // Printed ahead of the checks, so that a failure leaves the actual values in the child's
      // log.
      fprintf(stderr, "RESULT loggedIn=%d message=[%s] token=[%s]\n", st.loggedIn, st.message.c_str(),
              s.ra_token.c_str());
      RA_CHECK(st.loggedIn == c.loggedIn);
      RA_CHECK(st.message.rfind(c.message, 0) == 0);
      RA_CHECK(s.ra_token == c.tokenAfter);
    });
    SCOPED_TRACE(c.name);
    expectChildOk(r);
    if (c.password) {
      auto logins = service.calls("login");
      // The last login is the one with the password, since init may already have tried the old
      // token. The space and the plus in "pass word+1" must come through the form encoding
      // unchanged.
      ASSERT_FALSE(logins.empty());
      EXPECT_EQ(logins.back().fields["p"], c.password);
    }
  }
}

TEST(RaClient, NoAnswerAtAllKeepsTheToken) {
  FakeService service;
  std::string deadHost;
  {
    // Started only to obtain an address. Once it is destroyed at the end of the block, nothing
    // answers there.
    FakeService gone;
    deadHost = gone.host();
  }
  auto r = qvtest::runChild([&] {
    startChild(service);
    // Set before init, so that the very first request already goes to the dead address.
    qvtest::setEnv("J5_RA_HOST", deadHost.c_str());
    rt::ra::init(QV_DEMO_ISO);
    RA_CHECK(pumpUntil([] { return !rt::ra::status().busy; }));
    RA_CHECK(rt::ra::status().message.rfind("Login failed: no answer from the server (HTTP status -2)", 0) == 0);
    // No answer is not a refusal, so the user need not log in again after a network failure.
    RA_CHECK(rt::settings::get().ra_token == "tok-123");
  });
  expectChildOk(r);
}

TEST(RaClient, UnknownDiscAndNoDisc) {
  FakeService service;
  // The service knows only this hash, so the demo disc's own hash finds no game.
  service.configure([](FakeService::Config& c) { c.hash = "0123456789abcdef0123456789abcdef"; });
  auto unknown = qvtest::runChild([&] {
    startChild(service);
    rt::ra::init(QV_DEMO_ISO);
    // Waits for the message, since no set will ever load here.
    RA_CHECK(pumpUntil([] { return !rt::ra::status().message.empty(); }));
    RA_CHECK(rt::ra::status().message == "RetroAchievements does not know this disc (hash " + demoHash() + ").");
    RA_CHECK(!rt::ra::status().busy && !rt::ra::status().gameLoaded);
    // A later change of disc is never hashed.
    rt::ra::setDisc("/elsewhere.iso");
  });
  expectChildOk(unknown);
  // One question for the first disc and none for the path given to setDisc.
  EXPECT_EQ(service.calls("gameid").size(), 1u);

  // A second service, so the count of gameid calls starts from zero.
  FakeService second;
  auto none = qvtest::runChild([&] {
    startChild(second);
    rt::ra::init("");
    RA_CHECK(pumpUntil([] { return rt::ra::status().loggedIn; }));
    // Time enough for a mistaken gameid request to go out before the parent looks for one.
    for (int i = 0; i < 50; ++i) retrace();
    const rt::ra::Status s = rt::ra::status();
    // No hash is coming, so nothing waits for one.
    RA_CHECK(!s.busy && !s.gameLoaded && s.message.empty());
  });
  expectChildOk(none);
  EXPECT_TRUE(second.calls("gameid").empty());
}

TEST(RaClient, UnlocksWaitThroughAnOutageAndAreSentLater) {
  FakeService service;
  knowTheDemo(service);
  service.configure([](FakeService::Config& c) { c.awardStatus = 500; });
  auto r = qvtest::runChild([&] {
    startChild(service);
    rt::ra::init(QV_DEMO_ISO);
    RA_CHECK(pumpUntil(loaded));
    auto& pops = rt::ra::popups();
    // Drops the login and game popups, so the counts below are plain: 1 for the unlock, 2 with the
    // notice of the outage, 3 when the connection is back.
    pops.clear();
    retrace();
    poke(0x1000, 1);
    RA_CHECK(pumpUntil([&] { return pops.size() == 2; }));
    RA_CHECK(pops[1].title == "RETROACHIEVEMENTS" &&
             pops[1].text == "No connection to the server: unlocks are kept and sent later.");
    // Nothing is sent again before its time.
    for (int i = 0; i < 20; ++i) rt::ra::frame();
    // g_nowMs has not moved during those twenty frames. The retry goes by that clock and not by
    // the number of frames.
    RA_CHECK(service.countFromChild("awardachievement") == 1);
    // A second later the retry is due, and pumpUntil runs the frames that send it.
    g_nowMs += 1000;
    RA_CHECK(pumpUntil([&] { return pops.size() == 3; }));
    RA_CHECK(pops[2].text == "Connected again: every unlock has been sent.");
  });
  expectChildOk(r);
  // The attempt that failed and the one after the wait. The unlock is neither lost nor sent a
  // third time.
  EXPECT_EQ(service.calls("awardachievement").size(), 2u);
}

TEST(RaClient, ProgressSurvivesASaveState) {
  FakeService service;
  // The ".10." at the end of the condition asks for ten hits, so the achievement carries progress
  // that a save state has to keep.
  knowTheDemo(service, {{201, "Ten Frames", "Ten frames with the flag set.", "0xH2000=1.10.", "00201", 5}});
  auto r = qvtest::runChild([&] {
    startChild(service);
    rt::ra::init(QV_DEMO_ISO);
    // Without a set the section is its tag and a zero length.
    rt::state::Writer empty;
    rt::ra::saveState(empty);
    // Four bytes of tag and eight of length. A state saved before a set is loaded therefore still
    // has a section that a reader can step over.
    const rt::u8 bare[12] = {'R', 'A', ' ', ' ', 0, 0, 0, 0, 0, 0, 0, 0};
    RA_CHECK(empty.data.size() == 12 && memcmp(empty.data.data(), bare, 12) == 0);
    RA_CHECK(pumpUntil(loaded));
    auto& pops = rt::ra::popups();
    auto unlocked = [&] { return rt::ra::status().unlocked == 1; };
    // Two frames with the flag at 0 add no hits, so the count starts exactly at the poke.
    retrace();
    retrace();
    poke(0x2000, 1);
    for (int i = 0; i < 4; ++i) retrace();  // 4 hits
    rt::state::Writer w;
    rt::ra::saveState(w);
    RA_CHECK(w.data.size() > 12 && memcmp(w.data.data(), "RA  ", 4) == 0);
    // The length at offset 4 covers what follows the 12-byte header, not the header itself.
    rt::u64 n;
    memcpy(&n, w.data.data() + 4, 8);
    RA_CHECK(n == w.data.size() - 12);
    for (int i = 0; i < 3; ++i) retrace();  // 7 hits
    rt::state::Reader in(w.data);
    rt::ra::loadState(in);
    // The reader must end exactly at the end of the section, or whatever is read after it would
    // start at the wrong place.
    RA_CHECK(in.ok && in.remaining() == 0);
    // Loading is in two steps, loadState and then afterLoad. The flag in memory is still 1, since
    // only the progress was put back, so counting goes on with the next frame.
    rt::ra::afterLoad();
    // Back at 4 hits: five more frames are not enough, the sixth is.
    for (int i = 0; i < 5; ++i) retrace();
    RA_CHECK(!unlocked());
    retrace();
    RA_CHECK(unlocked());
    // The set's one achievement: its unlock and then the set's end.
    RA_CHECK(pops.size() >= 2 && pops[pops.size() - 2].title == "ACHIEVEMENT UNLOCKED  -  5 POINTS");
    RA_CHECK(pops.back().title == "SET COMPLETE" && pops.back().text == "Every achievement of Quorvane Demo unlocked.");
  });
  expectChildOk(r);
}

TEST(RaClient, DamagedProgressStartsAgainAndAWrongTagStopsTheLoad) {
  FakeService service;
  knowTheDemo(service, {{201, "Ten Frames", "Ten frames with the flag set.", "0xH2000=1.10.", "00201", 5}});
  auto r = qvtest::runChild([&] {
    startChild(service);
    rt::ra::init(QV_DEMO_ISO);
    RA_CHECK(pumpUntil(loaded));
    retrace();
    retrace();
    poke(0x2000, 1);
    // Six hits are saved, so four more frames would unlock it if the progress were restored.
    for (int i = 0; i < 6; ++i) retrace();
    rt::state::Writer w;
    rt::ra::saveState(w);
    struct Damage {
      const char* name;
      std::function<void(std::vector<rt::u8>&)> apply;
    };
    // Offsets start at 12, just past the section's tag and length. Cutting 20 bytes also rewrites
    // that length, so the section itself still adds up and only the progress inside is broken.
    const Damage damages[] = {
        {"cut short", [](std::vector<rt::u8>& d) {
           d.resize(d.size() - 20);
           rt::u64 n = d.size() - 12;
           memcpy(d.data() + 4, &n, 8);
         }},
        {"chunk size beyond the end", [](std::vector<rt::u8>& d) { d[12 + 12 + 8 + 4] = 0xFF; }},
        {"another game", [](std::vector<rt::u8>& d) { d[12 + 4] ^= 1; }},
    };
    for (const Damage& dmg : damages) {
      // Each damage is done to a fresh copy, and w.data stays intact for the reload at the end of
      // the round.
      std::vector<rt::u8> bytes = w.data;
      dmg.apply(bytes);
      rt::state::Reader in(bytes);
      rt::ra::loadState(in);
      // Damaged progress does not fail the reader, so the rest of a save state can still be
      // loaded. Only the achievement's hits are lost.
      RA_CHECK(in.ok);
      rt::ra::afterLoad();
      // Progress starts again: ten fresh frames, not four.
      for (int i = 0; i < 9; ++i) retrace();
      RA_CHECK(rt::ra::status().unlocked == 0);
      // Puts the six good hits back before the next damage. A load that ignored the damage and
      // left the progress alone would then unlock within the nine frames.
      rt::state::Reader again(w.data);
      rt::ra::loadState(again);
      rt::ra::afterLoad();
    }
    std::vector<rt::u8> wrong = w.data;
    // A wrong tag means this is not the client's section at all, so here the reader itself is
    // marked as failed.
    wrong[0] = 'X';
    rt::state::Reader bad(wrong);
    rt::ra::loadState(bad);
    RA_CHECK(!bad.ok);
    // Three bytes cannot even hold the tag, which has to end as a failed read as well.
    rt::state::Reader shortOne(w.data.data(), 3);
    rt::ra::loadState(shortOne);
    RA_CHECK(!shortOne.ok);
  });
  expectChildOk(r);
  EXPECT_NE(r.err.find("progress starts again"), std::string::npos) << r.err;
}

TEST(RaClient, PopupsKeepTheLastSixAndNotificationsOffShowNone) {
  // Steps 1 to 7 get ids 301 to 307, watch one byte each from 0x3001 to 0x3007, and are worth as
  // many points as their number.
  std::vector<SetEntry> seven;
  for (rt::u32 i = 1; i <= 7; ++i)
    seven.push_back({300 + i, "Step " + std::to_string(i), "One of seven.", "0xH300" + std::to_string(i) + "=1",
                     "00300", i});
  // One that stays locked, so the set is not completed.
  seven.push_back({399, "Never", "Stays locked.", "0xH3100=1", "00399", 1});
  for (bool notifications : {true, false}) {
    FakeService service;
    knowTheDemo(service, seven);
    auto r = qvtest::runChild([&] {
      startChild(service);
      rt::settings::get().ra_notifications = notifications;
      rt::ra::init(QV_DEMO_ISO);
      RA_CHECK(pumpUntil(loaded));
      retrace();
      // One a frame, so their order is known.
      for (rt::u32 i = 1; i <= 7; ++i) {
        poke(0x3000 + i, 1);
        retrace();
      }
      // Waits on the status and not on popups, so the same wait works with notifications off.
      // Unlocking goes on without them.
      RA_CHECK(pumpUntil([] { return rt::ra::status().unlocked == 7; }));
      auto& pops = rt::ra::popups();
      if (!notifications) {
        RA_CHECK(pops.empty());
        return;
      }
      // Nine popups were raised: login, game and seven unlocks. The oldest three are gone, so
      // index 0 holds Step 2 and index 5 holds Step 7.
      RA_CHECK(pops.size() == 6);
      for (int i = 0; i < 6; ++i) {
        const std::string title = "Step " + std::to_string(i + 2);
        // The newline belongs to the prefix: it ends the title, so a longer title with the same
        // start would not match.
        RA_CHECK(pops[size_t(i)].text.rfind(title + "\n", 0) == 0);
      }
    });
    SCOPED_TRACE(notifications ? "notifications on" : "notifications off");
    expectChildOk(r);
  }
}

TEST(RaClient, RichPresenceAreaAndItsLog) {
  const std::string map = "\xF0\x9F\x97\xBA", vs = "\xEF\xB8\x8F", scales = "\xE2\x9A\x96";
  // Each "?condition?text" line applies when its condition holds, and the last line, "Start",
  // applies when none does. The area is what stands between the map sign and the scales, or up to
  // the end of the line if there are no scales. Text without a map sign has no area.
  const std::string script = "Display:\n?0xH4000=1?" + map + vs + " Dock Seven " + scales + " 12 kills\n?0xH4000=2?" +
                             map + " Dock Seven " + scales + " more\n?0xH4000=3?no map here\n?0xH4000=4?" + map +
                             "  Open Sea  \n?0xH4000=5?" + map + "\t Tabbed " + scales + "\nStart\n";
  FakeService service;
  knowTheDemo(service);
  service.configure([&](FakeService::Config& c) { c.richPresence = script; });
  auto r = qvtest::runChild([&] {
    startChild(service);
    rt::ra::init(QV_DEMO_ISO);
    // Set before loading, so that the logging interval is measured from the retrace of the load
    // and not from zero.
    g_retraces = 1000;
    RA_CHECK(pumpUntil(loaded));
    // The retrace that loaded the set logged its first text at once.
    const rt::u32 first = g_retraces;
    RA_CHECK(rt::ra::richPresenceArea().empty());
    poke(0x4000, 3);
    // Jumps close to the end of the interval instead of running 598 frames. The next retrace is
    // the 599th since the first text and must log nothing; the one after it is the 600th and logs
    // the changed text.
    g_retraces = first + 598;
    retrace();
    fprintf(stderr, "MARK 599\n");
    retrace();
    fprintf(stderr, "MARK 600\n");
    struct Case {
      rt::u8 value;
      const char* area;
    };
    // Value 1 has a variation sign after the map, which is dropped too. Spaces are trimmed at both
    // ends, but a tab is kept along with the space behind it. Value 0 falls back to "Start" and
    // empties the area again.
    const Case cases[] = {{1, "Dock Seven"}, {2, "Dock Seven"}, {3, ""}, {4, "Open Sea"}, {5, "\t Tabbed"}, {0, ""}};
    for (const Case& c : cases) {
      poke(0x4000, c.value);
      // One frame is enough for the area to follow memory, while the log keeps to its interval.
      retrace();
      const std::string got = rt::ra::richPresenceArea();
      if (got != c.area) fprintf(stderr, "value %u: area [%s], not [%s]\n", c.value, got.c_str(), c.area);
      RA_CHECK(got == c.area);
    }
  });
  expectChildOk(r);
  const size_t start = r.err.find("rich presence: Start"), mark599 = r.err.find("MARK 599"),
               changed = r.err.find("rich presence: no map here"), mark600 = r.err.find("MARK 600");
  // Both must be found before their places are compared, as npos is the largest value and would
  // make an order check pass or fail for the wrong reason.
  ASSERT_NE(start, std::string::npos) << r.err;
  ASSERT_NE(changed, std::string::npos) << r.err;
  EXPECT_LT(start, mark599);
  EXPECT_LT(mark599, changed);
  EXPECT_LT(changed, mark600);
  // Searches from one past the first hit, so only a second line can match.
  EXPECT_EQ(r.err.find("rich presence: Start", start + 1), std::string::npos) << "a text is logged once";
}

TEST(RaClient, DolphinLoginFromTheFirstFolderWithBothValues) {
  FakeService service;
  knowTheDemo(service);
  qvtest::TempDir home("qv_radolphin");
  // The folders are created first, because ofstream does not make them.
  auto write = [](const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  };
  // The first folder has a user name but an empty token, so the search has to go on to the next
  // one.
  write(home / "xdg/dolphin-emu/Config/RetroAchievements.ini", "[Achievements]\nUsername = Someone\nApiToken =\n");
  // The name stands under another section than the token, and there is a trailing space and a CR
  // at the line ends. The expected result is "Player" and "tok-123", so sections are not told
  // apart and the values are trimmed.
  write(home / ".dolphin-emu/Config/RetroAchievements.ini",
        "[Other]\r\nUsername = Player \r\n[Achievements]\r\nEnabled = True\r\nApiToken=tok-123\r\n");
  auto r = qvtest::runChild([&] {
    startChild(service, false);
    // Without this override the search goes by HOME and XDG_DATA_HOME, which both point into the
    // temporary directory.
    qvtest::setEnv("J5_DOLPHIN_DIR", nullptr);
    qvtest::setEnv("HOME", home.path().c_str());
    qvtest::setEnv("XDG_DATA_HOME", (home / "xdg").c_str());
    auto& s = rt::settings::get();
    // Achievements off and no user, so the checks after the import can only pass if it fills these
    // in itself.
    s.achievements = false;
    s.ra_user.clear();
    rt::ra::init(QV_DEMO_ISO);
    RA_CHECK(rt::ra::dolphinLoginAvailable());
    std::string note;
    RA_CHECK(rt::ra::importDolphinLogin(note));
    RA_CHECK(note == "Logging in as Player with Dolphin's login...");
    RA_CHECK(s.achievements && s.ra_user == "Player" && s.ra_token == "tok-123");
    // The imported login also has to work: the service accepts it and the set loads without
    // another init.
    RA_CHECK(pumpUntil(loaded));
    // The folders are looked up again on each call, so a change of environment takes effect at
    // once and nothing found earlier is remembered.
    qvtest::setEnv("HOME", "/nonexistent");
    qvtest::setEnv("XDG_DATA_HOME", "/nonexistent");
    RA_CHECK(!rt::ra::dolphinLoginAvailable());
    RA_CHECK(!rt::ra::importDolphinLogin(note));
    RA_CHECK(note == "Dolphin has no RetroAchievements login on this computer.");
  });
  expectChildOk(r);
}

TEST(RaClient, LeaderboardAttemptsAndASubmission) {
  FakeService service;
  knowTheDemo(service, {{101, "First Light", "A byte of memory turns to 1.", "0xH1000=1", "00101", 5}});
  // The byte at 0x5000 drives the attempt: 1 starts it, 2 cancels it and 3 submits it. The score
  // is the byte at 0x5001.
  service.configure([](FakeService::Config& c) {
    c.leaderboards = R"([{"ID": 601, "Mem": "STA:0xH5000=1::CAN:0xH5000=2::SUB:0xH5000=3::VAL:0xH5001",
                          "Format": "VALUE", "Title": "Score Run", "Description": "Points in one go."}])";
  });
  auto r = qvtest::runChild([&] {
    startChild(service);
    rt::ra::init(QV_DEMO_ISO);
    RA_CHECK(pumpUntil(loaded));
    auto& pops = rt::ra::popups();
    pops.clear();
    // One frame with the state at 0, so the start condition is seen false before it turns true.
    retrace();
    // Holds a state for one frame, compares the newest popup, then returns to 0 for another frame.
    // Without that return the second start would not be a fresh change from false to true.
    auto step = [&](rt::u8 state, const char* title, const char* text) {
      poke(0x5000, state);
      retrace();
      if (pops.empty() || pops.back().title != title || pops.back().text != text) {
        fprintf(stderr, "after %u: [%s] [%s]\n", state, pops.empty() ? "" : pops.back().title.c_str(),
                pops.empty() ? "" : pops.back().text.c_str());
        // Ends the child at once with a failing exit code, after the lines that say what was found
        // instead.
        _exit(1);
      }
      poke(0x5000, 0);
      retrace();
    };
    step(1, "LEADERBOARD ATTEMPT STARTED", "Score Run");
    step(2, "LEADERBOARD ATTEMPT FAILED", "Score Run");
    step(1, "LEADERBOARD ATTEMPT STARTED", "Score Run");
    // The score is set after the attempt has started, so the 42 submitted shows that the value is
    // read during the attempt.
    poke(0x5001, 42);
    retrace();
    step(3, "LEADERBOARD SUBMITTED", "Score Run: 42");
    // The popup does not wait for the service, so the child stays alive until the entry has
    // arrived.
    RA_CHECK(pumpUntil([&] { return service.countFromChild("submitlbentry") == 1; }));
  });
  expectChildOk(r);
  auto entries = service.calls("submitlbentry");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].fields["i"], "601");
  EXPECT_EQ(entries[0].fields["s"], "42");
  EXPECT_EQ(entries[0].fields["m"], demoHash());
}

TEST(RaClient, LogoutAndSwitchingOff) {
  FakeService service;
  knowTheDemo(service);
  auto r = qvtest::runChild([&] {
    startChild(service);
    rt::ra::init(QV_DEMO_ISO);
    RA_CHECK(pumpUntil(loaded));
    // Switching off unloads the game but keeps the login, so switching on again needs no password.
    rt::ra::setEnabled(false);
    RA_CHECK(!rt::ra::status().gameLoaded && rt::ra::status().loggedIn);
    // The setting is changed along with the call, so the frames that follow find no reason to load
    // the set again.
    rt::settings::get().achievements = false;
    for (int i = 0; i < 10; ++i) retrace();
    RA_CHECK(!rt::ra::status().gameLoaded);
    rt::settings::get().achievements = true;
    rt::ra::setEnabled(true);
    RA_CHECK(pumpUntil(loaded));
    rt::ra::logout();
    const rt::ra::Status s = rt::ra::status();
    RA_CHECK(!s.loggedIn && !s.gameLoaded && s.message == "Logged out.");
    // Logging out forgets the token but keeps the user name for the next login.
    RA_CHECK(rt::settings::get().ra_token.empty() && rt::settings::get().ra_user == "Player");
  });
  expectChildOk(r);
  // One for each time the set was loaded. Logging out asks for nothing more.
  EXPECT_EQ(service.calls("gameid").size(), 2u);
}

}  // namespace
}  // namespace ratest
