// The worker against a fake Discord app on a real Unix-domain socket in a
// temporary XDG_RUNTIME_DIR, one round at a time on a clock the test moves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "expected.h"
#include "fake_peer.h"
#include "online/discord/discord.h"
#include "online/discord/presence.h"
#include "online/discord/worker.h"
#include "runtime/settings/settings.h"
#include "runtime/settings/testing.h"
#include "tempdir.h"
#include "test_clock.h"

namespace {

using qvtest::FakePeer;
using qvtest::PeerFrame;
using qvtest::peerFrameBytes;
using rt::discord::Phase;

// Each test reports game state through gameUpdate, runs one worker round, and compares what comes
// out: the log lines caught from stderr, the frames the fake app recorded, and statusText. The
// fake app runs beside the test, so waitFrames, waitReplies or waitClientGone has to come before a
// test reads the frames or runs a round that depends on them. Time for retries and merging moves
// only when a test sets the clock, which is why 20 s waits cost nothing here.
const std::string kPid = std::to_string(getpid());
const std::string kHandshake = std::string(R"({"v":1,"client_id":")") + QV_TEST_APP_ID + R"("})";

// SET_ACTIVITY as this process sends it: `activity` is the object up to the
// assets, or empty for a clear.
std::string setActivity(const std::string& activity, int nonce) {
  // The caller leaves out the activity's closing brace, because activityTail adds the assets, the
  // buttons and the end of the object. With pid 42, an empty activity gives "args":{"pid":42},
  // without an activity key at all.
  std::string args =
      R"({"pid":)" + kPid + (activity.empty() ? "" : R"(,"activity":)" + activity + qvtest::activityTail()) + "}";
  return R"({"cmd":"SET_ACTIVITY","args":)" + args + R"(,"nonce":")" + std::to_string(nonce) + R"("})";
}

// The presence's log lines of `text`, without their time stamps.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a newline still counts: end becomes the size, and at then goes one past
    // it, which ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Lines without the tag are dropped, so other output on stderr can't upset the exact
    // comparisons. The 9 added below is the length of the tag with its closing space.
    const size_t tag = line.find("discord] ");
    if (tag != std::string::npos) out.push_back(line.substr(tag + 9));
    at = end + 1;
  }
  return out;
}

// The members' order matters: start is read from clock, and worker is built on clock, so both have
// to come after it.
class Presence : public testing::Test {
 protected:
  void SetUp() override {
    rt::settings::resetForTest();
    rt::discord::resetForTest();
    rt::discord::setClock(&clock);
    // With these unset, the search is left with the temporary directory and then /tmp, in that
    // order.
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) unsetenv(name);
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  }
  void TearDown() override {
    // The worker goes first, while the clock it was built on is still installed and the presence
    // state has not been reset.
    worker.reset();
    rt::discord::setClock(nullptr);
    rt::discord::resetForTest();
    rt::settings::resetForTest();
  }

  FakePeer& openApp(const std::string& name = "discord-ipc-0") {
    peer.reset();  // its socket file goes with it
    // Assignment alone would build the new peer before destroying the old one, and with the same
    // name both would claim one path at once; hence the reset first.
    peer = std::make_unique<FakePeer>(dir / name);
    return *peer;
  }
  // One round of the worker; returns its log lines.
  std::vector<std::string> round() {
    // Only what the round itself writes is caught. Lines logged by gameUpdate between rounds are
    // not in the result.
    testing::internal::CaptureStderr();
    worker->round();
    return lines(testing::internal::GetCapturedStderr());
  }
  // The time is absolute, counted from start, not a step from the last round: roundAt(1) twice
  // runs two rounds at the same moment, and a smaller value sets the clock back.
  std::vector<std::string> roundAt(double seconds) {
    clock.steady = start + rt::i64(seconds * double(qvtest::TestClock::kSecond));
    return round();
  }
  // Connected and showing the first activity (at 0), and unless the app
  // answers otherwise, its answer taken (at 0.25 s).
  void connect(bool acked = true) {
    // Needs an open app and a gameUpdate for area01a beforehand, or the second line differs. One
    // round does both steps, connecting and sending. A failed ASSERT here leaves only this helper,
    // and the calling test goes on.
    ASSERT_EQ(round(), (std::vector<std::string>{"connected to the Discord app: Rich Presence on",
                                                 "showing \"Grevmoor Docks, Sneaking\""}));
    // Frame 1 is the handshake, frame 2 the activity.
    ASSERT_TRUE(peer->waitFrames(2));
    if (!acked) return;
    // The two replies are READY and the answer to the activity. Taking the second one here keeps
    // "shows it" out of the lines of later rounds.
    ASSERT_TRUE(peer->waitReplies(2));
    ASSERT_EQ(roundAt(0.25), std::vector<std::string>{"the Discord app shows it"});
  }
  // Needs at least one recorded frame, since back() on an empty vector is undefined; callers wait
  // for the frame they mean first.
  PeerFrame last() { return peer->frames().back(); }

  qvtest::TempDir dir{"qv_discord"};
  qvtest::TestClock clock;
  const rt::i64 start = clock.steady;
  std::unique_ptr<FakePeer> peer;
  std::unique_ptr<rt::discord::Worker> worker = std::make_unique<rt::discord::Worker>(clock);
};

TEST_F(Presence, HandshakeThenTheActivityAsSent) {
  openApp();
  rt::discord::gameUpdate(Phase::Playing, "area03a", false, "");
  EXPECT_EQ(round(), (std::vector<std::string>{"connected to the Discord app: Rich Presence on",
                                               "showing \"Lantern Yard, Sneaking\""}));
  ASSERT_TRUE(peer->waitFrames(2));
  // Written out in full instead of through setActivity, so the assets and buttons are checked
  // against literal text too.
  const std::string activity =
      R"({"cmd":"SET_ACTIVITY","args":{"pid":)" + kPid +
      R"(,"activity":{"details":"Lantern Yard","state":"Sneaking","timestamps":{"start":1700000000},)"
      R"("assets":{"large_image":"icon","large_text":"Quorvane 9.8.7-test"},"buttons":[{"label":"Get Quorvane","url":")" +
      QV_TEST_RELEASES_URL + R"("},{"label":"Join the Discord","url":")" + QV_TEST_INVITE_URL + R"("}]}},"nonce":"1"})";
  // A PeerFrame holds the opcode, the payload and the number of the connection it came in on: 0 is
  // the handshake, 1 a command, both on connection 1.
  EXPECT_EQ(peer->frames(), (std::vector<PeerFrame>{{0, kHandshake, 1}, {1, activity, 1}}));
  EXPECT_EQ(rt::discord::statusText(), "Shown on your Discord profile.");
  // The app's answer is logged once; an unchanged activity is not sent again.
  ASSERT_TRUE(peer->waitReplies(2));
  // The answer is picked up by the round after the one that sent the activity, so it has to have
  // arrived before this round starts.
  EXPECT_EQ(roundAt(1), std::vector<std::string>{"the Discord app shows it"});
  EXPECT_EQ(roundAt(10), std::vector<std::string>{});
  EXPECT_EQ(peer->frames().size(), 2u);
}

TEST_F(Presence, APingIsAnsweredWithThePayload) {
  openApp();
  rt::discord::gameUpdate(Phase::Playing, "area01a", false, "");
  connect();
  // The payload comes back byte for byte and is not parsed: text that isn't JSON, or none at all,
  // is fine in a ping, whereas a command frame with such a payload ends the connection.
  for (const char* payload : {R"({"ping":42})", "not even JSON", ""}) {
    SCOPED_TRACE(payload);
    const size_t before = peer->frames().size();
    peer->send(peerFrameBytes(3, payload));
    // The clock stays at 1 s for all three pings, within 4 s of the activity, so answers are not
    // held back the way activity changes are.
    roundAt(1);
    ASSERT_TRUE(peer->waitFrames(before + 1));
    EXPECT_EQ(last(), (PeerFrame{4, payload, 1}));
  }
  EXPECT_EQ(peer->connections(), 1);
}

TEST_F(Presence, RefusedActivitiesAreLoggedFiveTimesAndTheConnectionStays) {
  openApp().setActivityReply(
      R"({"cmd":"SET_ACTIVITY","data":{"code":4002,"message":"Invalid activity"},"evt":"ERROR","nonce":"1"})");
  rt::discord::gameUpdate(Phase::Playing, "area01a", false, "");
  connect(false);
  const char* stages[] = {"area02a", "area03a", "area04a", "area05a", "area06a", "area07a", "area08a"};
  int refusals = 0;
  double t = 0;
  // Pass i takes the refusal of activity i + 1 and, up to i = 6, sends the next one. That makes 8
  // activities: one from connect and seven from stages.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(peer->waitReplies(i + 2));  // READY, then one per activity
    if (i < 7) rt::discord::gameUpdate(Phase::Playing, stages[i], false, "");
    // Five seconds is more than the 4 s in which changes are merged, so each stage goes out in its
    // own command.
    t += 5;
    for (const std::string& l : roundAt(t)) {
      if (l == "the Discord app refused the presence: Invalid activity (4002)") ++refusals;
      EXPECT_EQ(l.find("closed"), std::string::npos) << l;
      EXPECT_NE(l, "the Discord app shows it");
    }
  }
  // Refusals six to eight are taken without a line, so an app that refuses everything can't fill
  // the log.
  EXPECT_EQ(refusals, 5);
  EXPECT_EQ(peer->connections(), 1);
  // One handshake and eight activities: a refusal does not stop later changes from being sent.
  EXPECT_EQ(peer->frames().size(), 1u + 8u);
  EXPECT_EQ(rt::discord::statusText(), "Shown on your Discord profile.");
}

TEST_F(Presence, TurningItOffClearsWithThePidAloneAndOnConnectsAtOnce) {
  openApp();
  rt::discord::gameUpdate(Phase::Playing, "area01a", false, "");
  connect();
  rt::settings::get().discord_presence = false;
  // The clear goes out 1 s after the activity, so it does not wait for the 4 s merge window.
  EXPECT_EQ(roundAt(1), std::vector<std::string>{"Rich Presence turned off: cleared"});
  ASSERT_TRUE(peer->waitFrames(3));
  EXPECT_EQ(last(), (PeerFrame{1, R"({"cmd":"SET_ACTIVITY","args":{"pid":)" + kPid + R"(},"nonce":"2"})", 1}));
  // After the clear the worker also drops the connection; while it is off, it keeps none open.
  EXPECT_TRUE(peer->waitClientGone());
  EXPECT_EQ(rt::discord::statusText(), "Off: nothing goes to Discord.");
  EXPECT_EQ(roundAt(2), std::vector<std::string>{});
  EXPECT_EQ(roundAt(3), std::vector<std::string>{});
  // On again within the 20 s of the last attempt: it connects in this round,
  // and the nonce goes on counting.
  rt::settings::get().discord_presence = true;
  EXPECT_EQ(roundAt(4), (std::vector<std::string>{"connected to the Discord app: Rich Presence on",
                                                  "showing \"Grevmoor Docks, Sneaking\""}));
  ASSERT_TRUE(peer->waitFrames(5));
  // frames() runs on across connections: 0 to 2 are the handshake, activity and clear of the
  // first, 3 and 4 belong to the second.
  EXPECT_EQ(peer->frames()[3], (PeerFrame{0, kHandshake, 2}));
  EXPECT_EQ(
      peer->frames()[4],
      (PeerFrame{1,
                 setActivity(R"({"details":"Grevmoor Docks","state":"Sneaking","timestamps":{"start":1700000000})", 3),
                 2}));
}

TEST_F(Presence, OffFromTheStartIsSaidOnce) {
  openApp();
  rt::settings::get().discord_presence = false;
  EXPECT_EQ(roundAt(0), std::vector<std::string>{"Rich Presence is off (GAME > Discord Rich Presence)"});
  EXPECT_EQ(roundAt(1), std::vector<std::string>{});
  EXPECT_EQ(roundAt(2), std::vector<std::string>{});
  // The app was listening the whole time, so the zero shows that the worker does not even try to
  // connect while the setting is off.
  EXPECT_EQ(peer->connections(), 0);
  EXPECT_EQ(rt::discord::statusText(), "Off: nothing goes to Discord.");
  rt::settings::get().discord_presence = true;
  EXPECT_EQ(roundAt(3).front(), "connected to the Discord app: Rich Presence on");
  // The first command of the run carries nonce 1.
  ASSERT_TRUE(peer->waitFrames(2));
  // No gameUpdate has run, so the activity has neither a state nor a start time.
  EXPECT_EQ(last(), (PeerFrame{1, setActivity(R"({"details":"Starting up")", 1), 1}));
}

TEST_F(Presence, WithoutTheAppItLooksAgainEveryTwentySeconds) {
  // Nothing listens in the temporary directory yet, as openApp has not been called.
  EXPECT_EQ(roundAt(0), std::vector<std::string>{"no Discord app running on this computer (looked for every 20 s)"});
  EXPECT_EQ(rt::discord::statusText(), "The Discord app is not running on this PC (Quorvane looks again every 20 s).");
  openApp().setActivityReply("");
  EXPECT_EQ(roundAt(19.9), std::vector<std::string>{});
  EXPECT_EQ(peer->connections(), 0);
  EXPECT_EQ(roundAt(20).front(), "connected to the Discord app: Rich Presence on");
  EXPECT_EQ(peer->connections(), 1);
  // The app goes away: said once, looked for 20 s later, and "no app" is
  // said again for the new outage.
  peer->hangUp();
  ASSERT_TRUE(peer->waitClientGone());
  peer.reset();
  // The hang-up happened at 20 s but is noticed in this round, and the 20 s count from here: the
  // next search is at 41, not 40.
  EXPECT_EQ(roundAt(21), std::vector<std::string>{"the Discord app closed the connection (looked for again in 20 s)"});
  EXPECT_EQ(roundAt(40.9), std::vector<std::string>{});
  EXPECT_EQ(roundAt(41), std::vector<std::string>{"no Discord app running on this computer (looked for every 20 s)"});
  // Another search is due at 61 and finds nothing either, but the same outage is not reported
  // twice.
  EXPECT_EQ(roundAt(61), std::vector<std::string>{});
}

TEST_F(Presence, RefusedHandshakesBackOffAfterTheThird) {
  openApp().setHandshake(FakePeer::Handshake::Refuse);
  const std::string refused = "the Discord app did not take the connection: Invalid Client ID (4000)";
  struct Step {
    double at;
    int connections;  // the app's count after the round
    bool refusal;     // the round says `refused`
  };
  // Attempts at 0, 20 and 40 are refused. The third sets the wait to 120 s, so 60 and 159 do
  // nothing and 160 connects. That success also ends the row of refusals: after the loss at 161
  // the next try is at 181.
  const Step steps[] = {
      {0, 1, true},    {19, 1, false},  {20, 2, true},   {40, 3, true},  // three refusals in a row:
      {60, 3, false},  {159, 3, false}, {160, 4, false},                 // then two minutes
      {161, 4, false}, {180, 4, false}, {181, 5, false},                 // lost at 161: 20 s again
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    // Switched to Ready while no attempt is under way, so the one at 160 is the first to see it.
    if (s.at == 159) peer->setHandshake(FakePeer::Handshake::Ready);
    if (s.at == 161) {
      peer->hangUp();
      ASSERT_TRUE(peer->waitClientGone());
    }
    const std::vector<std::string> said = roundAt(s.at);
    EXPECT_EQ(peer->connections(), s.connections);
    // False only means that the round did not say exactly the refusal. At 160 and 181 it says that
    // it connected.
    EXPECT_EQ(said == std::vector<std::string>{refused}, s.refusal);
  }
  EXPECT_EQ(rt::discord::statusText(), "Shown on your Discord profile.");
}

TEST_F(Presence, ARefusalStaysTheStatusWhileTheAppIsGone) {
  openApp().setHandshake(FakePeer::Handshake::Refuse);
  roundAt(0);
  EXPECT_EQ(rt::discord::statusText(), "The Discord app did not take the connection (the log says why).");
  peer.reset();
  EXPECT_EQ(roundAt(20), std::vector<std::string>{"no Discord app running on this computer (looked for every 20 s)"});
  // The log reports the missing app, but the status keeps the refusal, so the player is still
  // pointed to the reason in the log.
  EXPECT_EQ(rt::discord::statusText(), "The Discord app did not take the connection (the log says why).");
}

TEST_F(Presence, BadFramesEndTheConnectionWithOneLineAndALaterRetry) {
  std::string tooLong = peerFrameBytes(1, "{}");
  // Bytes 4 to 7 hold the length, lowest byte first: 01 00 10 00 is 0x100001, or 1048577. Only the
  // two bytes of "{}" follow, so the frame has to be turned down on its length, without waiting
  // for the body.
  tooLong[4] = 1, tooLong[5] = 0, tooLong[6] = 0x10, tooLong[7] = 0;  // 1 MiB + 1
  // The 30 bytes are the 8 of the header and 22 of the 43 the header announces.
  const std::string cut = peerFrameBytes(1, R"({"evt":"READY","data":{"pad":"0123456789"}})").substr(0, 30);
  struct Case {
    const char* name;
    std::string bytes;
    bool hangUp;  // the app closes right after
    // Empty when the app just closes: the log line then carries no reason.
    const char* why;
  };
  const Case cases[] = {
      {"over 1 MiB", tooLong, false, "it sent a frame of 1048577 bytes, over the 1 MiB limit"},
      {"unknown opcode", peerFrameBytes(9, "{}"), false, "it sent a malformed frame, opcode 9"},
      {"no JSON object", peerFrameBytes(1, "READY"), false, "it sent a malformed frame, opcode 1"},
      {"closed mid-frame", cut, true, "it closed the connection in the middle of a frame"},
      {"closed between frames", "", true, ""},
  };
  for (bool handshaking : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (handshaking ? " during the handshake" : " while shown"));
      // A fresh worker for each case, so that neither the retry time nor the count of refusals in
      // a row carries over; the third refused handshake would otherwise bring the two-minute wait.
      worker = std::make_unique<rt::discord::Worker>(clock);
      openApp();
      rt::discord::gameUpdate(Phase::Playing, "area01a", false, "");
      std::vector<std::string> said;
      if (handshaking) {
        peer->setHandshake(c.bytes.empty() ? FakePeer::Handshake::Close : FakePeer::Handshake::Custom);
        peer->setHandshakeBytes(c.bytes);
        std::thread closer;
        // Only the mid-frame case needs this thread. The round below blocks this one while it
        // waits for the handshake, so the hang-up has to come from elsewhere.
        if (c.hangUp && !c.bytes.empty()) {
          // The bytes, then the end of the stream while the worker waits.
          closer = std::thread([p = peer.get()] {
            p->waitReplies(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            p->hangUp();
          });
        }
        said = roundAt(0);
        // The thread holds a plain pointer to the peer, so it has to end before the next case
        // replaces the peer.
        if (closer.joinable()) closer.join();
        const std::string line =
            std::string("the Discord app did not take the connection") + (*c.why ? ": " : "") + c.why;
        EXPECT_EQ(said, std::vector<std::string>{line});
        EXPECT_EQ(rt::discord::statusText(), "The Discord app did not take the connection (the log says why).");
      } else {
        // From the second case on, this starts at the 20.5 s where the previous one ended, and the
        // round at 0.25 sets the clock back. The retry is still due at 20.5, since it counts from
        // the loss at 0.5.
        connect();
        if (!c.bytes.empty()) peer->send(c.bytes);
        if (c.hangUp) {
          peer->hangUp();
          ASSERT_TRUE(peer->waitClientGone());
        }
        said = roundAt(0.5);
        const std::string line =
            *c.why ? std::string("the connection to the Discord app ended: ") + c.why + " (looked for again in 20 s)"
                   : std::string("the Discord app closed the connection (looked for again in 20 s)");
        EXPECT_EQ(said, std::vector<std::string>{line});
        EXPECT_EQ(rt::discord::statusText(),
                  "The Discord app is not running on this PC (Quorvane looks again every 20 s).");
      }
      // The worker closes its end itself, also in the cases where the app keeps the connection
      // open after a bad frame.
      EXPECT_TRUE(peer->waitClientGone());
      peer->setHandshake(FakePeer::Handshake::Ready);
      // A failed handshake counts its 20 s from the attempt at 0, a lost connection from the loss
      // at 0.5; hence 20 and 20.5, with a silent round 0.1 s before each.
      EXPECT_EQ(roundAt(handshaking ? 19.9 : 20.4), std::vector<std::string>{});
      EXPECT_EQ(peer->connections(), 1);
      EXPECT_EQ(roundAt(handshaking ? 20 : 20.5).front(), "connected to the Discord app: Rich Presence on");
      EXPECT_EQ(peer->connections(), 2);
    }
  }
}

TEST_F(Presence, AFrameOfOneMebibyteIsTaken) {
  openApp();
  rt::discord::gameUpdate(Phase::Playing, "area01a", false, "");
  connect();
  std::string big = R"({"evt":"NOTICE","pad":")";
  // The 2 is for the closing quote and brace, so the payload ends up exactly at the limit, the
  // largest size still taken.
  big += std::string(rt::discord::kMaxPayload - big.size() - 2, 'a') + "\"}";
  ASSERT_EQ(big.size(), 1048576u);
  // Sent from a second thread, because a megabyte can fill the socket's buffers and block the
  // sender until the worker, which runs on this thread, reads some of it.
  std::thread sender([&] { peer->send(peerFrameBytes(1, big) + peerFrameBytes(3, R"({"after":"big"})")); });
  bool answered = false;
  for (int i = 0; i < 400 && !answered; ++i) {
    EXPECT_EQ(roundAt(1 + i), std::vector<std::string>{});
    // The ping behind the big frame is the proof: its answer can come only once the whole megabyte
    // was read and the next header found at the right place.
    answered = last().op == 4;
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  sender.join();
  EXPECT_TRUE(peer->waitFrames(3));
  EXPECT_EQ(last(), (PeerFrame{4, R"({"after":"big"})", 1}));
  EXPECT_EQ(peer->connections(), 1);
}

TEST_F(Presence, TheAppsCloseFrameIsTheOneLine) {
  openApp();
  rt::discord::gameUpdate(Phase::Playing, "area01a", false, "");
  connect();
  // The message holds a real newline. It is logged as "?", so text from the app can't start a log
  // line of its own.
  peer->send(peerFrameBytes(2, "{\"code\":1000,\"message\":\"Going away\nnow\"}"));
  peer->hangUp();
  ASSERT_TRUE(peer->waitClientGone());
  // The close frame gives the one line; the end of the stream behind it adds no second one.
  EXPECT_EQ(roundAt(1), std::vector<std::string>{"the Discord app closed the connection: Going away?now"});
  EXPECT_EQ(roundAt(20.9), std::vector<std::string>{});
  EXPECT_EQ(roundAt(21).front(), "connected to the Discord app: Rich Presence on");
}

TEST_F(Presence, ChangesWithinFourSecondsAreMerged) {
  openApp();
  rt::discord::gameUpdate(Phase::Playing, "area01a", false, "");
  connect();  // sent at 0
  rt::discord::gameUpdate(Phase::Playing, "area02a", false, "");
  EXPECT_EQ(roundAt(1), std::vector<std::string>{});
  rt::discord::gameUpdate(Phase::Playing, "area03a", true, "");
  EXPECT_EQ(roundAt(2), std::vector<std::string>{});
  // A billionth of a second short of the 4 s since the last send, so the change still waits.
  EXPECT_EQ(roundAt(3.999999999), std::vector<std::string>{});
  EXPECT_EQ(peer->frames().size(), 2u);
  // Only the state at the time of sending goes out. Saltmarsh Causeway, reported in between, is
  // never sent, and the nonce 2 below shows that no command was used on it.
  EXPECT_EQ(roundAt(4), std::vector<std::string>{"showing \"Lantern Yard, On the tallcom\""});
  ASSERT_TRUE(peer->waitFrames(3));
  EXPECT_EQ(last().payload,
            setActivity(R"({"details":"Lantern Yard","state":"On the tallcom","timestamps":{"start":1700000000})", 2));
}

TEST_F(Presence, SocketsInTheAppsOwnFoldersAreFound) {
  for (const char* where : {"snap.discord/discord-ipc-3", "app/com.discordapp.Discord/discord-ipc-0",
                            ".flatpak/com.discordapp.Discord/xdg-run/discord-ipc-9"}) {
    SCOPED_TRACE(where);
    // A new worker has no earlier attempt to wait for, so each folder is tried at 0 s.
    worker = std::make_unique<rt::discord::Worker>(clock);
    // The folders have to exist before openApp, which creates the socket inside them.
    std::filesystem::create_directories(std::filesystem::path(dir / where).parent_path());
    // A base given with its slash is not doubled.
    setenv("XDG_RUNTIME_DIR", (dir.path() + "/").c_str(), 1);
    openApp(where);
    EXPECT_EQ(roundAt(0).front(), "connected to the Discord app: Rich Presence on");
    EXPECT_EQ(peer->connections(), 1);
    peer.reset();
  }
}

TEST_F(Presence, ASocketOfAnotherUserIsPassedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  // The child gives up root and still has to create its socket in this directory.
  chmod(dir.path().c_str(), 0777);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const std::string theirs = dir / "discord-ipc-0";
  const pid_t child = fork();
  if (child == 0) {
    // The group goes first: once the user id is no longer root, the process may not change its
    // group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, theirs.c_str(), theirs.size() + 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) _exit(1);
    (void)!write(ready[1], "r", 1);
    // The child stays alive, so that its socket keeps listening until the test kills it.
    for (;;) pause();
  }
  // With the parent's write end closed, a child that exits early makes the read below return 0 and
  // fail the test instead of blocking it.
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  // Number 0 is searched before 1, so the worker meets the other user's socket first and has to go
  // on to this one.
  openApp("discord-ipc-1");
  EXPECT_EQ(round(),
            (std::vector<std::string>{"passed over " + theirs + ": the program listening there belongs to another user",
                                      "connected to the Discord app: Rich Presence on", "showing \"Starting up\""}));
  EXPECT_EQ(peer->connections(), 1);
  peer->hangUp();
  ASSERT_TRUE(peer->waitClientGone());
  roundAt(1);
  EXPECT_EQ(roundAt(21).front(), "connected to the Discord app: Rich Presence on") << "said once a run";
  kill(child, SIGKILL);
  // Collects the killed child, so no zombie process is left behind for the rest of the test run.
  waitpid(child, nullptr, 0);
}

TEST_F(Presence, AHandshakeWithoutAnswerGivesUpAfterFiveSeconds) {
  openApp().setHandshake(FakePeer::Handshake::Silent);
  // Measured in real time: the test's clock stands still during a round, yet the handshake has to
  // give up by itself. The bounds leave a little room below 5 s and more above it for a busy
  // machine.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(roundAt(0), std::vector<std::string>{"the Discord app did not take the connection"});
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(took, 4.9);
  EXPECT_LT(took, 8.0);
  EXPECT_TRUE(peer->waitClientGone());
  EXPECT_EQ(rt::discord::statusText(), "The Discord app did not take the connection (the log says why).");
}

}  // namespace
