// The release check against a release service on loopback: the request,
// the version comparison, the answers that are no release, start-up.
#include "child.h"
#include "update_fixture.h"

namespace updatetest {
namespace {

// The address given when a release names no page of its own, or one that is refused.
constexpr const char* kReleasesLatest = "https://" QV_UPDATE_WEB_HOST "/" QV_UPDATE_REPO "/releases/latest";

// Pins down the request itself, its path and headers, and what a plain newer release fills in. The
// tag's leading v is dropped from the version shown but stays in the page's address.
TEST_F(UpdateTest, TheCheckAsksForTheLatestRelease) {
  release("v1.0.2", "new", "");
  rt::update::Status s = checked();
  EXPECT_EQ(s.state, State::Available);
  std::vector<HttpRequest> seen = server_.requests();
  // One request in all: the check neither downloads the file nor its list of checksums.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, kLatestPath);
  EXPECT_EQ(seen[0].header("Accept"), "application/vnd.github+json");
  EXPECT_EQ(seen[0].header("X-GitHub-Api-Version"), "2022-11-28");
  EXPECT_EQ(seen[0].header("User-Agent"), "Quorvane/1.0.1");
  EXPECT_EQ(s.latest, "1.0.2");
  EXPECT_EQ(s.assetName, kAsset);
  EXPECT_TRUE(s.canInstall);
  EXPECT_EQ(s.url, "https://" QV_UPDATE_WEB_HOST "/" QV_UPDATE_REPO "/releases/tag/v1.0.2");
}

// Versions compare part by part as numbers, so 1.10.0 is above 1.9.5, where text order would say
// the opposite. Missing parts count as 0: v1.0 equals 1.0.0, and 1.0.1 is below 1.0.1.1. An ending
// such as -beta does not count, so 2.10-beta equals 2.10 but beats 2.9. A tag without a number
// offers no update. The one with twenty nines is more than 64 bits hold and must still read as
// newer.
TEST_F(UpdateTest, VersionsCompareAsNumbers) {
  struct Case {
    const char* tag;
    const char* running;
    State state;
    const char* shown;
  } cases[] = {
      {"v1.0.2", "1.0.1", State::Available, "1.0.2"},
      {"1.0.1", "1.0.1", State::UpToDate, "1.0.1"},
      {"v1.0", "1.0.0", State::UpToDate, "1.0"},
      {"v1.10.0", "1.9.5", State::Available, "1.10.0"},
      {"v1.9.5", "1.10.0", State::UpToDate, "1.9.5"},
      {"V3", "2.99.99", State::Available, "3"},
      {"v2.10-beta", "2.10", State::UpToDate, "2.10-beta"},
      {"v2.10-beta", "2.9", State::Available, "2.10-beta"},
      {"1.0.1", "1.0.1.1", State::UpToDate, "1.0.1"},
      {"1..5", "1.0", State::UpToDate, "1..5"},
      {"beta", "0.0.1", State::UpToDate, "beta"},
      {"v", "0.0.0", State::UpToDate, "v"},
      {"v99999999999999999999.0", "1.0", State::Available, "99999999999999999999.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " against " + c.running);
    // Each case starts from a clean state and is then pointed at the test's server again, so no
    // result is left over from the case before.
    rt::update::resetForTest();
    rt::update::setForTest({server_.url("")});
    qvtest::setEnv("J5_UPDATE_VERSION", c.running);
    release(c.tag, "new", "");
    rt::update::Status s = checked();
    EXPECT_EQ(s.state, c.state);
    // The tag is shown as it was written, apart from a leading v: "v1.0" is "1.0" and is not
    // filled up to "1.0.0".
    EXPECT_EQ(s.latest, c.shown);
    EXPECT_STREQ(rt::update::version(), c.running);
  }
}

TEST_F(UpdateTest, TheLogSaysWhatWasFoundAndWhetherThisCopyInstallsIt) {
  // 3 << 20 bytes is 3145728, which the log has to give as 3 MiB.
  release("v1.0.2", pattern(3 << 20, 1), "");
  testing::internal::CaptureStderr();
  checked();
  std::string log = qvtest::stripStamps(testing::internal::GetCapturedStderr());
  EXPECT_NE(log.find("latest release 1.0.2, this is 1.0.1: an update (" + std::string(kAsset) + ", 3 MiB)\n"),
            std::string::npos)
      << log;

  // Not an AppImage: the release page only, and nothing to install.
  rt::update::resetForTest();
  rt::update::setForTest({server_.url("")});
  // Without APPIMAGE there is no file the program could replace, so the update is announced but
  // cannot be installed.
  qvtest::setEnv("APPIMAGE", nullptr);
  testing::internal::CaptureStderr();
  rt::update::Status s = checked();
  log = qvtest::stripStamps(testing::internal::GetCapturedStderr());
  EXPECT_NE(log.find("latest release 1.0.2, this is 1.0.1: an update (this copy does not update itself: the release "
                     "page)\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(s.state, State::Available);
  EXPECT_FALSE(s.canInstall);
  // The refused install must leave the state alone, name no program to restart and fetch nothing:
  // the count for the file is still 0 at the end, both checks included.
  EXPECT_FALSE(rt::update::install());
  EXPECT_EQ(rt::update::status().state, State::Available);
  EXPECT_EQ(rt::update::restartProgram(), "");
  EXPECT_EQ(requestsFor("/dl/asset"), 0);

  release("v1.0.1", "same", "");
  testing::internal::CaptureStderr();
  s = checked();
  log = qvtest::stripStamps(testing::internal::GetCapturedStderr());
  EXPECT_NE(log.find("latest release 1.0.1, this is 1.0.1: up to date\n"), std::string::npos) << log;
  EXPECT_EQ(s.state, State::UpToDate);
}

// A check that fails is told in the log and leaves the state Idle. The log keeps two kinds apart:
// a status other than 200 is named by its number, while a 200 with a body that is no release
// object is called that, be it an array, an object without a tag, HTML or nothing.
TEST_F(UpdateTest, AFailedCheckGoesBackToIdle) {
  struct Case {
    HttpReply answer;
    const char* line;
  } cases[] = {
      {reply(403, R"({"message":"API rate limit exceeded"})"), "check failed: GitHub answered 403\n"},
      {reply(500, ""), "check failed: GitHub answered 500\n"},
      {reply(200, "[1, 2]"), "check failed: GitHub's answer is not a release\n"},
      {reply(200, "{\"name\":\"no tag\"}"), "check failed: GitHub's answer is not a release\n"},
      {reply(200, "<html>not json"), "check failed: GitHub's answer is not a release\n"},
      {reply(200, ""), "check failed: GitHub's answer is not a release\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    route(kLatestPath, c.answer);
    // Captured for each case on its own, so that a line from an earlier case cannot satisfy this
    // one.
    testing::internal::CaptureStderr();
    rt::update::Status s = checked();
    std::string log = qvtest::stripStamps(testing::internal::GetCapturedStderr());
    EXPECT_EQ(s.state, State::Idle);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
  }
  // Nobody listening at all.
  int closed;
  {
    // The server is there to get a port that was free a moment ago. It is gone at the end of the
    // block, so the check then finds nobody on that port.
    qvtest::HttpServer gone([](const HttpRequest&) { return reply(200, ""); });
    closed = gone.port();
  }
  rt::update::setForTest({"http://127.0.0.1:" + std::to_string(closed)});
  testing::internal::CaptureStderr();
  rt::update::Status s = checked();
  std::string log = qvtest::stripStamps(testing::internal::GetCapturedStderr());
  EXPECT_EQ(s.state, State::Idle);
  EXPECT_NE(log.find("check failed: no connection\n"), std::string::npos) << log;
}

// Fields of the wrong type read as if they were missing, and the rest of the answer still counts.
// A tag that is a number gives no version and so no update; assets that are no list, or entries
// that are no objects, give no file. To install, the release needs both the platform's file and
// SHA256SUMS.txt: the last case has the file alone and must not be installable.
TEST_F(UpdateTest, OddReleaseAnswersReadAsDefaults) {
  const std::string asset = server_.url("/dl/asset"), sums = server_.url("/dl/sums");
  struct Case {
    std::string json;
    State state;
    std::string assetName;
    bool canInstall;
  } cases[] = {
      {R"({"tag_name":"v1.0.2","assets":{"name":"x"}})", State::Available, "", false},
      {R"({"tag_name":"v1.0.2","assets":[1,"two",null,[]]})", State::Available, "", false},
      {R"({"tag_name":7,"assets":[]})", State::UpToDate, "", false},
      {R"({"tag_name":"v1.0.2","assets":[{"name":5,"browser_download_url":"x"}]})", State::Available, "", false},
      // A size that is no unsigned number reads as 0: the size test is skipped.
      {R"({"tag_name":"v1.0.2","assets":[{"name":")" + std::string(kAsset) + R"(","size":-4,"browser_download_url":")" +
           asset + R"("},{"name":"SHA256SUMS.txt","browser_download_url":")" + sums + R"("}]})",
       State::Available, kAsset, true},
      // A name that is only the suffix still is the platform file.
      {R"({"tag_name":"v1.0.2","assets":[{"name":"-linux-x86_64.AppImage","browser_download_url":")" + asset +
           R"("},{"name":"SHA256SUMS.txt","browser_download_url":")" + sums + R"("}]})",
       State::Available, "-linux-x86_64.AppImage", true},
      // The macOS archive is not this build's file, nor is a list under another name.
      {R"({"tag_name":"v1.0.2","assets":[{"name":"Quorvane-macos-arm64.zip","browser_download_url":")" + asset +
           R"("},{"name":"sha256sums.txt","browser_download_url":")" + sums + R"("}]})",
       State::Available, "", false},
      {R"({"tag_name":"v1.0.2","assets":[{"name":")" + std::string(kAsset) + R"(","browser_download_url":")" + asset +
           R"("}]})",
       State::Available, kAsset, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    rt::update::resetForTest();
    rt::update::setForTest({server_.url("")});
    route(kLatestPath, reply(200, c.json));
    rt::update::Status s = checked();
    EXPECT_EQ(s.state, c.state);
    EXPECT_EQ(s.assetName, c.assetName);
    EXPECT_EQ(s.canInstall, c.canInstall);
    // None of these answers names a page, so all of them fall back to the same address.
    EXPECT_EQ(s.url, kReleasesLatest) << "no html_url: the repository's latest release";
  }
}

TEST_F(UpdateTest, TheReleasePageIsAnHttpsAddressOfTheReleaseHost) {
  const std::string host = QV_UPDATE_WEB_HOST;
  struct Case {
    std::string given;
    std::string kept;
  } cases[] = {
      {"https://" + host + "/" QV_UPDATE_REPO "/releases/tag/v1.0.2",
       "https://" + host + "/" QV_UPDATE_REPO "/releases/tag/v1.0.2"},
      {"http://" + host + "/" QV_UPDATE_REPO "/releases/tag/v1.0.2", kReleasesLatest},
      {"https://" + host + ".example.net/releases", kReleasesLatest},
      {"https://" + host + "@example.net/releases", kReleasesLatest},
      {"https://" + host + ":8443/releases", kReleasesLatest},
      {"https://example.net/" + host + "/", kReleasesLatest},
      {"https://" + host + "/a b", kReleasesLatest},
      {"https://" + host + "/a\nb", kReleasesLatest},
      {"javascript:alert(1)", kReleasesLatest},
      {"file:///etc/passwd", kReleasesLatest},
      {"", kReleasesLatest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    std::string json = "{\"tag_name\":\"v1.0.2\",\"html_url\":\"";
    // A raw line break is not allowed inside a JSON string. Written as an escape it gets through
    // the parser, so the test of the address is what has to refuse it.
    for (char ch : c.given) json += ch == '\n' ? std::string("\\n") : std::string(1, ch);
    json += "\"}";
    route(kLatestPath, reply(200, json));
    // There is no reset between the cases, so a refused address must also replace the good one
    // kept from the first case.
    EXPECT_EQ(checked().url, c.kept);
  }
}

TEST_F(UpdateTest, OneCheckAtATime) {
  // Holds the server's answer back, so the first check is sure to be still running while the
  // others are tried.
  std::atomic<bool> go{false};
  route(kLatestPath, [&](const HttpRequest&) {
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return reply(200, R"({"tag_name":"v1.0.2"})");
  });
  EXPECT_TRUE(rt::update::check());
  EXPECT_EQ(rt::update::status().state, State::Checking);
  // A check during another returns false and is not queued: the count below stays at 1.
  EXPECT_FALSE(rt::update::check());
  EXPECT_FALSE(rt::update::check());
  // Has to come before the wait, or the worker would wait for an answer that is held back for
  // good.
  go = true;
  rt::update::waitForWorkers();
  EXPECT_EQ(rt::update::status().state, State::Available);
  EXPECT_EQ(requestsFor(kLatestPath), 1);
  // Done: the next one may run.
  EXPECT_EQ(checked().state, State::Available);
  EXPECT_EQ(requestsFor(kLatestPath), 2);
}

TEST_F(UpdateTest, TheFirstRunAfterAnUpdateSaysSo) {
  release("v1.0.2", "new", "");
  const std::string download = app() + ".download";
  // What a download that was cut off leaves beside the program; start-up has to clear it away.
  writeFile(download, "cut off by a crash");
  // The marker can only be written once its directories exist. The results are not looked at,
  // since a directory that is already there is fine.
  mkdir((dir_ / "data").c_str(), 0700);
  mkdir(rt::mods::userDir().c_str(), 0700);
  // The marker holds the version that was replaced. With 1.0.1 running, start-up must report an
  // update from 0.9.0 to 1.0.1.
  writeFile(marker(), "0.9.0");
  qvtest::setEnv("J5_HEADLESS", "1");
  // A headless run makes no automatic check by itself; this setting asks for one all the same.
  qvtest::setEnv("J5_UPDATE_CHECK", "1");
  testing::internal::CaptureStderr();
  rt::update::init();
  rt::update::Status s = rt::update::status();
  EXPECT_EQ(s.state, State::Updated);
  EXPECT_EQ(s.from, "0.9.0");
  // Here this is the version now running, and the page is that version's own, not the newer one
  // the service offers.
  EXPECT_EQ(s.latest, "1.0.1");
  EXPECT_EQ(s.url, "https://" QV_UPDATE_WEB_HOST "/" QV_UPDATE_REPO "/releases/tag/v1.0.1");
  // The marker is used up, so the next start does not report the same update again.
  EXPECT_FALSE(exists(marker()));
  EXPECT_FALSE(exists(download));
  // The automatic check refreshes the texts and keeps the state.
  rt::update::waitForWorkers();
  s = rt::update::status();
  std::string log = qvtest::stripStamps(testing::internal::GetCapturedStderr());
  // The environment belongs to the whole process and would carry over into the tests after this
  // one.
  qvtest::setEnv("J5_HEADLESS", nullptr);
  EXPECT_NE(log.find("updated from 0.9.0 to 1.0.1\n"), std::string::npos) << log;
  EXPECT_EQ(s.state, State::Updated);
  EXPECT_EQ(s.from, "0.9.0");
  EXPECT_FALSE(rt::update::install()) << "Updated is not Available";
  // An answer that is no release forgets it, a failed request does not.
  route(kLatestPath, reply(403, ""));
  EXPECT_EQ(checked().state, State::Updated);
  route(kLatestPath, reply(200, "[]"));
  EXPECT_EQ(checked().state, State::Idle);
}

// A headless run, or one with J5_INPUT set, even to an empty text, does not check by itself.
// J5_UPDATE_CHECK=1 brings the check back for a headless run, but the user's setting has the last
// word: with it off nothing is asked, forced or not.
TEST_F(UpdateTest, TheAutomaticCheckFollowsTheRunAndTheSetting) {
  release("v1.0.2", "new", "");
  struct Case {
    const char* headless;
    const char* input;
    const char* force;
    bool setting;
    bool asks;
  } cases[] = {
      {"1", nullptr, nullptr, true, false},  {nullptr, "", nullptr, true, false}, {"1", nullptr, "1", true, true},
      {"1", nullptr, "0", true, false},      {"1", nullptr, "1", false, false},   {nullptr, nullptr, nullptr, true, true},
      {nullptr, nullptr, nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.headless ? "headless " : "") + (c.input ? "input " : "") + (c.force ? c.force : "-") +
                 (c.setting ? " on" : " off"));
    rt::update::resetForTest();
    rt::update::setForTest({server_.url("")});
    qvtest::setEnv("J5_HEADLESS", c.headless);
    // A null pointer stands for a variable that is not set, which is a different case from the
    // empty text in the table.
    qvtest::setEnv("J5_INPUT", c.input);
    qvtest::setEnv("J5_UPDATE_CHECK", c.force);
    rt::settings::get().check_updates = c.setting;
    // The server counts through all the cases, so the difference is what shows whether this one
    // asked.
    const int before = requestsFor(kLatestPath);
    rt::update::init();
    rt::update::waitForWorkers();
    EXPECT_EQ(rt::update::status().state, c.asks ? State::Available : State::Idle);
    EXPECT_EQ(requestsFor(kLatestPath) - before, c.asks ? 1 : 0);
  }
  for (const char* name : {"J5_HEADLESS", "J5_INPUT", "J5_UPDATE_CHECK"}) qvtest::setEnv(name, nullptr);
}

TEST_F(UpdateTest, WithoutLibcurlUpdatesSayTheyAreUnavailable) {
  release("v1.0.2", "new", "");
  // A child of its own, so that the changed library list is gone with it and the other tests still
  // find libcurl.
  auto child = qvtest::runChild([&] {
    rt::http::TestSettings t;
    t.libraries = {"libcurl-not-on-this-machine.so.9"};
    rt::http::setForTest(t);
    // Both calls must return false at once, with no worker started, and the reason is left in the
    // status for the user.
    const bool checkStarted = rt::update::check();
    const bool installStarted = rt::update::install();
    rt::update::Status s = rt::update::status();
    fprintf(stderr, "check %d install %d state %d\nunavailable: %s\n", int(checkStarted), int(installStarted),
            int(s.state), s.unavailable.c_str());
  });
  ASSERT_EQ(child.exitCode, 0) << child.err;
  // The whole output is compared, so the line about the missing library has to come once, although
  // both calls needed it.
  EXPECT_EQ(qvtest::stripStamps(child.err),
            "libcurl not found: no internet requests (RetroAchievements, updates)\n"
            "check 0 install 0 state 0\n"
            "unavailable: Updates are unavailable: libcurl could not be loaded on this machine.\n");
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace updatetest
