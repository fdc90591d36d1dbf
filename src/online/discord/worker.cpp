// The worker's rounds, its thread and the two J5_DISCORD test modes.
#include "online/discord/worker.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "runtime/base/log.h"
#include "runtime/base/quit_calls.h"
#include "runtime/settings/settings.h"

namespace rt::discord {

namespace {

// Keeps one connection to the Discord app and sends the current activity over it when that
// changes. init picks the mode once: the real worker thread or one of two test threads. work calls
// Worker::round about once a second, and round goes to off, connect or keepUp by the setting and
// the state of the connection; keepUp passes an ended connection to lost, which sets the time of
// the next try. At quit endWorker raises s_stop and waits a bounded time for work to run finish.
constexpr i64 kSecond = 1'000'000'000;
constexpr i64 kRetry = 20 * kSecond;
constexpr i64 kRetryRefused = 120 * kSecond;  // after three refused handshakes in a row
constexpr i64 kSendGap = 4 * kSecond;         // the app takes one activity every few seconds
// 50 reads of 100 ms give the app about 5 s to answer.
constexpr int kHandshakeReads = 50;
constexpr int kHandshakeReadMs = 100;
constexpr int kToldMax = 5;

// Texts from the app go into our log: no line breaks or control bytes, and
// not a megabyte of them.
std::string printable(std::string text) {
  constexpr size_t kMax = 200;
  if (text.size() > kMax) text = text.substr(0, kMax) + "...";
  // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and would
  // turn into '?'.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

void logForeign(const std::string& path) {
  logf("discord", "passed over %s: the program listening there belongs to another user", path.c_str());
}

// Never empty: with both fields absent it is still " ()". connect relies on that, since a
// non-empty error is what ends its wait.
std::string reason(const Frame& f) {
  return printable(field(f.payload, "message")) + " (" + printable(field(f.payload, "code")) + ")";
}

}  // namespace

const char* applicationId() { return QV_DISCORD_APP_ID; }

void Worker::round() {
  // One reading serves the whole round, so retry times count from its start: after a refused
  // handshake that took 5 s, the next try is 15 s away, not 20.
  const i64 now = clock_.steadyNs();
  // The menu changes the setting on the game thread; a stale read lasts a round.
  if (!settings::get().discord_presence) {
    off();
    return;
  }
  wasOff_ = false;
  if (!conn_.open() && !connect(now)) return;
  keepUp(now);
}

void Worker::off() {
  if (conn_.open()) {
    conn_.send(kOpFrame, command(""));
    conn_.close();
    logf("discord", "Rich Presence turned off: cleared");
  } else if (!wasOff_) {
    logf("discord", "Rich Presence is off (GAME > Discord Rich Presence)");
  }
  wasOff_ = true;
  lastSent_.clear();
  nextAttempt_ = 0;  // on again: connect at once
  setStatus(Status::Off);
}

bool Worker::connect(i64 now) {
  if (now < nextAttempt_) return false;
  // Set before the attempt, so that every failure below leaves a wait behind; the third refusal in
  // a row and later ones lengthen it to 120 s.
  nextAttempt_ = now + kRetry;
  const bool found = conn_.connect();
  if (!conn_.foreignSocket().empty() && !foreignLogged_) {
    foreignLogged_ = true;
    logForeign(conn_.foreignSocket());
  }
  if (!found) {
    // Logged once per absence: the flag is lowered again only after a READY.
    if (!noAppLogged_) logf("discord", "no Discord app running on this computer (looked for every 20 s)");
    noAppLogged_ = true;
    // A refusal stays in the menu even when a later try finds no app.
    if (status() != Status::Refused) setStatus(Status::NoApp);
    return false;
  }
  setStatus(Status::Connecting);
  bool ready = false;
  std::string error;
  if (conn_.send(kOpHandshake, handshake(applicationId()))) {
    for (int i = 0; i < kHandshakeReads && !ready && error.empty() && conn_.open(); ++i) {
      if (stop_ && stop_->load()) break;
      conn_.read(kHandshakeReadMs, stop_);
      while (auto f = conn_.next()) {
        const std::string evt = field(f->payload, "evt");
        if (f->op == kOpFrame && evt == "READY")
          ready = true;
        else if (f->op == kOpClose || evt == "ERROR")
          error = reason(*f);
      }
    }
  }
  if (ready) {
    logf("discord", "connected to the Discord app: Rich Presence on");
    refused_ = 0;
    shownLogged_ = false;
    noAppLogged_ = false;
    // Makes keepUp send the activity over the new connection even when its text has not changed.
    lastSent_.clear();
    return true;
  }
  if (error.empty()) error = conn_.endText();
  conn_.close();
  // Quitting in the middle of a handshake does not count as a refusal and logs nothing.
  if (stop_ && stop_->load()) return false;
  setStatus(Status::Refused);
  logf("discord", "the Discord app did not take the connection%s%s", error.empty() ? "" : ": ", error.c_str());
  // From the third refusal in a row the app is asked less often.
  if (++refused_ >= 3) nextAttempt_ = now + kRetryRefused;
  return false;
}

void Worker::keepUp(i64 now) {
  // Reading comes before sending, so a close or a ping already waiting is dealt with before a new
  // activity goes out.
  conn_.read(0);
  bool said = false;
  while (auto f = conn_.next()) {
    if (f->op == kOpClose) {
      logf("discord", "the Discord app closed the connection: %s", printable(field(f->payload, "message")).c_str());
      conn_.close();
      said = true;
      break;
    }
    if (f->op == kOpPing) {
      if (!conn_.send(kOpPong, f->payload)) break;
      continue;
    }
    if (field(f->payload, "evt") == "ERROR") {
      if (told_ < kToldMax) logf("discord", "the Discord app refused the presence: %s", reason(*f).c_str());
      ++told_;
    } else if (field(f->payload, "cmd") == "SET_ACTIVITY" && !shownLogged_ && !lastSent_.empty()) {
      // Answers count only after an activity was sent, and one line per connection is enough.
      logf("discord", "the Discord app shows it");
      shownLogged_ = true;
    }
  }
  if (!conn_.open()) {
    lost(now, said);
    return;
  }
  setStatus(Status::Shown);
  const Activity a = currentActivity();
  if (a.json == lastSent_) return;
  // A change inside the gap is not queued; a later round builds the activity afresh, so only the
  // newest goes out. After a send at 10 s, a change at 12 s waits for the first round from 14 s
  // on. lastSendAt_ is kept across reconnects, so the gap holds there too.
  if (lastSendAt_ && now - *lastSendAt_ < kSendGap) return;
  if (!conn_.send(kOpFrame, command(a.json))) {
    lost(now, false);
    return;
  }
  lastSent_ = a.json;
  lastSendAt_ = now;
  logf("discord", "showing \"%s\"", a.summary.c_str());
}

void Worker::lost(i64 now, bool said) {
  if (!said) {
    const std::string why = conn_.endText();
    if (why.empty())
      logf("discord", "the Discord app closed the connection (looked for again in 20 s)");
    else
      logf("discord", "the connection to the Discord app ended: %s (looked for again in 20 s)", why.c_str());
  }
  conn_.close();
  // The time connect set may be long past; without a new one the next round would try again at
  // once.
  nextAttempt_ = now + kRetry;
  setStatus(Status::NoApp);
}

void Worker::finish() {
  if (!conn_.open()) return;
  conn_.close();
  logf("discord", "Rich Presence ends with the program: connection to the Discord app closed");
}

// A bare command would find this member, so the qualifier is needed to reach the free function.
// The first nonce is 1.
std::string Worker::command(std::string_view activity) { return discord::command(activity, long(getpid()), ++nonce_); }

namespace {

std::atomic<bool> s_stop{false};
std::atomic<bool> s_running{false};
std::atomic<std::thread::id> s_workerId{};

void work() {
  s_workerId.store(std::this_thread::get_id());
  Worker w(systemClock(), &s_stop);
  while (!s_stop.load()) {
    w.round();
    // A second between rounds, in slices so that quitting need not wait.
    for (int i = 0; i < 50 && !s_stop.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  w.finish();
  // Comes last, because endWorker takes it as the sign that finish has closed the connection.
  s_running.store(false);
}

// The quit path: the worker closes its socket before the process ends. No
// lock, bounded: crash reports quit through here too.
void endWorker() {
  // When the worker's own thread is the one quitting, waiting would be useless: work could not go
  // on to lower s_running. Otherwise the wait below is 500 pauses of 1 ms, about half a second.
  if (!s_running.load() || s_workerId.load() == std::this_thread::get_id()) return;
  s_stop.store(true);
  for (int i = 0; i < 500 && s_running.load(); ++i) {
    timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
}

void dryRun() {
  std::string last;
  for (;;) {
    const Activity a = currentActivity();
    if (a.json != last) {
      last = a.json;
      logf("discord", "test (not sent): \"%s\"", a.summary.c_str());
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

void handshakeTest() {
  Connection c;
  const bool found = c.connect();
  if (!c.foreignSocket().empty()) logForeign(c.foreignSocket());
  if (!found) {
    logf("discord", "handshake test: no Discord app running");
    return;
  }
  if (c.send(kOpHandshake, handshake(applicationId()))) {
    for (int i = 0; i < kHandshakeReads && c.open(); ++i) {
      c.read(kHandshakeReadMs);
      while (auto f = c.next()) {
        const std::string evt = field(f->payload, "evt");
        if (f->op == kOpFrame && evt == "READY") {
          logf("discord", "handshake test: the Discord app took application %s (READY)", applicationId());
          return;
        }
        if (f->op == kOpClose || evt == "ERROR") {
          logf("discord", "handshake test: refused: %s", reason(*f).c_str());
          return;
        }
      }
    }
  }
  // Also reached when the send fails or the connection ends without a READY or an error.
  logf("discord", "handshake test: no answer");
}

}  // namespace

void init() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  const char* mode = getenv("J5_DISCORD");
  if (mode && strcmp(mode, "log") == 0) {
    std::thread(dryRun).detach();
    return;
  }
  if (mode && strcmp(mode, "handshake") == 0) {
    std::thread(handshakeTest).detach();
    return;
  }
  const bool automated = settings::automatedRun();
  if (automated && !envFlag("J5_DISCORD")) {
    setStatus(Status::AutomatedRun);
    logf("discord", "Rich Presence is off in automated runs (J5_DISCORD=1 turns it on)");
    return;
  }
  setStatus(Status::Off);
  // Raised here rather than in work: a quit before the thread gets going would otherwise see false
  // and not wait for it.
  s_running.store(true);
  g_presenceEndAtQuit = endWorker;
  std::thread(work).detach();
}

}  // namespace rt::discord
