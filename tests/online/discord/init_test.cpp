// Start-up of the presence in child processes: which runs start the worker,
// the two J5_DISCORD test modes, and the worker ending on the quit path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "fake_peer.h"
#include "online/discord/discord.h"
#include "runtime/base/log.h"
#include "tempdir.h"

namespace {

using qvtest::FakePeer;
using rt::discord::Phase;

// Besides the switches, these are the temporary-folder variables, other places where a client may
// look for the app's socket. Clearing them keeps a real Discord app on the machine out of the
// tests.
constexpr const char* kSwitches[] = {"J5_HEADLESS", "J5_BACKGROUND", "J5_INPUT", "J5_DISCORD", "TMPDIR", "TMP", "TEMP"};

// In the child: the environment of the case, nothing else of ours.
void environment(const qvtest::TempDir& dir, const std::vector<std::pair<const char*, const char*>>& env) {
  for (const char* name : kSwitches) unsetenv(name);
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  for (auto [name, value] : env) setenv(name, value, 1);
}

// Polls the menu's line until it reads `want` or `ms` have passed.
std::string statusAfter(const std::string& want, int ms) {
  // The text is returned even when the time runs out, so the caller logs what the status really
  // was and the failure shows it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (rt::discord::statusText() != want && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return rt::discord::statusText();
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  // Moves on by one character, so overlapping hits count too: "aa" is found twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(DiscordStart, AutomatedRunsSendNothingUnlessAskedTo) {
  const char* kShown = "Shown on your Discord profile.";
  const char* kOff = "Off in automated test runs.";
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    const char* status;
  };
  const Case cases[] = {
      {"a player's run", {}, kShown},
      {"headless", {{"J5_HEADLESS", "1"}}, kOff},
      {"in the background", {{"J5_BACKGROUND", "yes"}}, kOff},
      {"an input script, even an empty one", {{"J5_INPUT", ""}}, kOff},
      {"headless, presence switched off", {{"J5_HEADLESS", "1"}, {"J5_DISCORD", "0"}}, kOff},
      {"headless, presence asked for", {{"J5_HEADLESS", "1"}, {"J5_DISCORD", "1"}}, kShown},
      {"background 0 is no switch", {{"J5_BACKGROUND", "0"}}, kShown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::TempDir dir("qv_discord");
    // Listens before the child starts, in a folder of its own, so connections() counts this case
    // alone.
    FakePeer peer(dir / "discord-ipc-0");
    const bool shown = std::string(c.status) == kShown;
    auto r = qvtest::runChild([&] {
      environment(dir, c.env);
      rt::discord::init();
      // The time is an upper limit: polling ends as soon as the expected text appears. A run that
      // is shown needs longer, as the worker first has to connect and get its answers.
      rt::logf("test", "status: %s", statusAfter(c.status, shown ? 3000 : 300).c_str());
      rt::quit(0);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(std::string("status: ") + c.status + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(peer.connections(), shown ? 1 : 0);
    EXPECT_EQ(count(r.err, "Rich Presence is off in automated runs (J5_DISCORD=1 turns it on)"), shown ? 0 : 1)
        << r.err;
    // What follows concerns the connection, which the automated cases do not make.
    if (!shown) continue;
    // On the quit path the worker closed its socket before the process ended.
    const size_t status = r.err.find("status: ");
    const size_t ended = r.err.find("Rich Presence ends with the program: connection to the Discord app closed");
    EXPECT_NE(ended, std::string::npos) << r.err;
    // The closing message must come after the status line, which shows that the connection lasted
    // until rt::quit and did not end earlier by itself.
    EXPECT_LT(status, ended);
    EXPECT_TRUE(peer.waitClientGone());
  }
}

TEST(DiscordStart, TheDryRunLogsWhatItWouldSend) {
  qvtest::TempDir dir("qv_discord");
  FakePeer peer(dir / "discord-ipc-0");
  auto r = qvtest::runChild([&] {
    environment(dir, {{"J5_DISCORD", "log"}});
    // Reported before init() on purpose: the activity must be kept and logged once the worker
    // starts.
    rt::discord::gameUpdate(Phase::Playing, "area05a", false, "");
    rt::discord::init();
    // Gives the worker time to log the first activity before the second replaces it; the longer
    // wait below does the same for the second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    rt::discord::gameUpdate(Phase::MainMenu, "n_menu", false, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    rt::logf("test", "status: %s", rt::discord::statusText().c_str());
  });
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const size_t first = r.err.find("test (not sent): \"Ossuary Vaults, Sneaking\"\n");
  const size_t second = r.err.find("test (not sent): \"In the main menu\"\n");
  EXPECT_NE(first, std::string::npos) << r.err;
  EXPECT_NE(second, std::string::npos) << r.err;
  EXPECT_LT(first, second);
  // Two updates, two lines: an unchanged activity is not logged again during the waits.
  EXPECT_EQ(count(r.err, "test (not sent)"), 2) << r.err;
  EXPECT_NE(r.err.find("status: Not available in this build.\n"), std::string::npos) << r.err;
  // A peer was listening all along, so zero connections means the dry run did not even try the
  // socket.
  EXPECT_EQ(peer.connections(), 0);
}

TEST(DiscordStart, TheHandshakeTest) {
  struct Case {
    const char* name;
    bool app;
    FakePeer::Handshake answer;
    std::string line;
  };
  const Case cases[] = {
      {"taken", true, FakePeer::Handshake::Ready,
       std::string("handshake test: the Discord app took application ") + QV_TEST_APP_ID + " (READY)"},
      {"refused", true, FakePeer::Handshake::Refuse, "handshake test: refused: Invalid Client ID (4000)"},
      {"no app", false, FakePeer::Handshake::Ready, "handshake test: no Discord app running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::TempDir dir("qv_discord");
    std::unique_ptr<FakePeer> peer;
    // Without a peer the folder holds no socket, which is how the child finds no app running. With
    // one, the answer is set before the child starts, so the handshake cannot arrive ahead of it.
    if (c.app) {
      peer = std::make_unique<FakePeer>(dir / "discord-ipc-0");
      peer->setHandshake(c.answer);
    }
    auto r = qvtest::runChild([&] {
      // The run is headless as well, and the handshake must still take place: asking for this mode
      // outweighs the rule that keeps automated runs quiet.
      environment(dir, {{"J5_DISCORD", "handshake"}, {"J5_HEADLESS", "1"}});
      rt::discord::init();
      // Leaves time for the exchange to finish, since init() hands it to the worker.
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      rt::logf("test", "status: %s", rt::discord::statusText().c_str());
    });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(count(r.err, c.line + "\n"), 1) << r.err;
    // With the count above, this shows that the expected outcome is the one line the test mode
    // logged.
    EXPECT_EQ(count(r.err, "handshake test:"), 1) << r.err;
    EXPECT_NE(r.err.find("status: Not available in this build.\n"), std::string::npos) << r.err;
    if (peer) {
      // One frame means that no activity followed, even after READY.
      EXPECT_EQ(peer->frames().size(), 1u) << "the handshake alone";
      EXPECT_TRUE(peer->waitClientGone());
    }
  }
}

}  // namespace
