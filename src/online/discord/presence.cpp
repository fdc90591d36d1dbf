// The game's state as the presence shows it: stored on the game thread,
// read by the worker.
#include "online/discord/presence.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "runtime/base/log.h"
#include "online/update/update.h"

namespace rt::discord {

namespace {

// Keeps the facts the Discord activity is built from and turns them into one Activity on request.
// gameUpdate stores the phase, the tallcom flag and the area under s_mutex; currentActivity copies
// them under the same lock and calls activityFor after releasing it, so the game thread does not
// wait while the text is built. The connection status goes the other way, from the worker's
// setStatus to statusText, through an atomic.
struct Area {
  const char* stage;
  const char* place;  // "": the stage has no name of its own
};
// Searched in order for the exact stage id.
constexpr Area kAreas[] = {
    {"area01a", "Grevmoor Docks"},     {"area02a", "Saltmarsh Causeway"}, {"area03a", "Lantern Yard"},
    {"area04a", "Cinder Barracks"},    {"area05a", "Ossuary Vaults"},     {"area06a", "Harrow Cliffs"},
    {"area07a", "Tidewater Refinery"}, {"area08a", "Blackfen Woods"},     {"area09a", "Wardens' Keep"},
    {"area10a", "Signal Tower"},       {"area11a", "Drowned Chapel"},     {"area12a", "Foundry Deep"},
    {"area13a", "Gallows Bridge"},     {"area14a", "Quarantine Ward"},    {"area15a", "The Rookery"},
    {"area16a", "Stormgate"},          {"area17a", "Underhold"},          {"area18a", ""},
    {"area19a", "Crown Summit"},
};

struct SystemClock final : Clock {
  // The worker measures its retry and send gaps with this one, so a change of the computer's time
  // does not stretch or shorten them.
  i64 steadyNs() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  i64 unixSeconds() override {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

// Null means the system clock. The object is not owned here, so whoever calls setClock must keep
// it alive while it is set.
std::atomic<Clock*> s_clock{nullptr};

std::mutex s_mutex;
// Guarded by s_mutex.
Phase s_phase = Phase::StartingUp;
bool s_tallcom = false;
std::string s_area;
std::string s_lastUnnamed;  // the stage last logged as having no area name

std::atomic<i64> s_gameStart{0};
std::atomic<bool> s_launcher{false};
std::atomic<int> s_status{int(Status::NoWorker)};

Clock& clock() {
  Clock* c = s_clock.load();
  return c ? *c : systemClock();
}

}  // namespace

Clock& systemClock() {
  static SystemClock c;
  return c;
}

void setClock(Clock* c) { s_clock.store(c); }

Status status() { return Status(s_status.load()); }
void setStatus(Status s) { s_status.store(int(s)); }

void setLauncher(bool shown) { s_launcher.store(shown); }

// An unknown stage and a listed one without a name, such as area18a, both give "", so gameUpdate
// treats them alike.
const char* areaName(const std::string& stage) {
  for (const Area& a : kAreas)
    if (stage == a.stage) return a.place;
  return "";
}

void gameUpdate(Phase phase, const std::string& stage, bool tallcom, const std::string& achievementsArea) {
  // The elapsed time shown counts from the first report of the run.
  if (s_gameStart.load() == 0) s_gameStart.store(clock().unixSeconds());
  std::lock_guard lock(s_mutex);
  s_phase = phase;
  s_tallcom = tallcom;
  // Playing sets the area, a cutscene keeps it and other phases clear it: "Grevmoor Docks" from
  // area01a stays through a cutscene that follows.
  if (phase == Phase::Playing) {
    std::string area = areaName(stage);
    if (area.empty()) {
      area = achievementsArea;
      // Just the last unnamed stage is remembered: repeated reports from it log one line, but
      // leaving for another unnamed stage and coming back logs again.
      if (stage != s_lastUnnamed) {
        s_lastUnnamed = stage;
        logf("discord", "stage %s: no area name of its own%s%s", stage.c_str(),
             achievementsArea.empty() ? "" : "; RetroAchievements says ", achievementsArea.c_str());
      }
    }
    s_area = area;
  } else if (phase != Phase::Cutscene) {
    s_area.clear();
  }
}

Activity currentActivity() {
  Shown shown;
  shown.launcher = s_launcher.load();
  {
    std::lock_guard lock(s_mutex);
    shown.phase = s_phase;
    shown.tallcom = s_tallcom;
    shown.area = s_area;
  }
  // Read after the locked block because gameUpdate stores it before its own: a copy with the first
  // report's phase then has its start time too.
  shown.gameStart = s_gameStart.load();
  shown.version = update::version();
  return activityFor(shown);
}

std::string statusText() {
  switch (status()) {
    case Status::NoWorker:
      return "Not available in this build.";
    case Status::AutomatedRun:
      return "Off in automated test runs.";
    case Status::Off:
      return "Off: nothing goes to Discord.";
    case Status::NoApp:
      return "The Discord app is not running on this PC (Quorvane looks again every 20 s).";
    case Status::Connecting:
      return "Connecting to the Discord app...";
    case Status::Shown:
      return "Shown on your Discord profile.";
    case Status::Refused:
      return "The Discord app did not take the connection (the log says why).";
  }
  return "";
}

// A clock given to setClock stays in place.
void resetForTest() {
  {
    std::lock_guard lock(s_mutex);
    s_phase = Phase::StartingUp;
    s_tallcom = false;
    s_area.clear();
    s_lastUnnamed.clear();
  }
  s_gameStart.store(0);
  s_launcher.store(false);
  s_status.store(int(Status::NoWorker));
}

}  // namespace rt::discord
