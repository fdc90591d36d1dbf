// The updater's record, start-up and release check.
#include "online/update/update.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <vector>

#include "online/http/http.h"
#include "online/update/testing.h"
#include "online/update/update_internal.h"
#include "runtime/base/log.h"
#include "runtime/base/userdir.h"
#include "runtime/settings/settings.h"

#ifndef QV_UPDATE_API
// These three defaults apply only where the build has not defined the macro itself.
#define QV_UPDATE_API "https://api.github.com"
#endif
#ifndef QV_UPDATE_REPO
#define QV_UPDATE_REPO "quorvane/quorvane"
#endif
#ifndef QV_UPDATE_WEB_HOST
#define QV_UPDATE_WEB_HOST "github.com"
#endif

namespace rt::update {
namespace {

// The release file this build installs: its own AppImage.
#if defined(__aarch64__)
constexpr const char* kPlatformSuffix = "-linux-aarch64.AppImage";
#else
constexpr const char* kPlatformSuffix = "-linux-x86_64.AppImage";
#endif
constexpr const char* kSumsName = "SHA256SUMS.txt";
// Must match the name that install.cpp writes after a successful rename.
constexpr const char* kMarkerName = "updated-from.txt";
constexpr const char* kUnavailable = "Updates are unavailable: libcurl could not be loaded on this machine.";
constexpr int kCheckTimeout = 20;

// Guards the record, the release and the API address. It is not recursive, so code holding it must
// not call set(), release(), status() or install().
std::mutex s_mutex;
Status s_status;
Release s_release;
// A check runs. Cleared with the check's last change of the record, so that
// whoever sees the result may start the next one.
std::atomic<bool> s_busy{false};
// -1 until the first check that finds a release reads J5_UPDATE_TEST.
int s_installTest = -1;
std::string s_apiBase = QV_UPDATE_API;

// A lock of its own for the worker count, so waiting for workers does not block their changes to
// the record.
std::mutex s_workersLock;
std::condition_variable s_workersDone;
int s_workers = 0;

// Without APPIMAGE the path is empty, which turns canInstall off and makes init() skip its
// clean-up.
std::string appImage() {
  const char* path = getenv("APPIMAGE");
  return path ? path : "";
}

// Groups of digits separated by single dots, after one leading "v":
// "v2.10-beta" is [2, 10]. A group past INT_MAX counts as INT_MAX.
std::vector<int> parseVersion(const std::string& text) {
  size_t i = !text.empty() && (text[0] == 'v' || text[0] == 'V') ? 1 : 0;
  std::vector<int> groups;
  auto digit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  while (digit(i)) {
    long long value = 0;
    // Clamping after each digit keeps the product far inside long long, however many digits
    // follow: "99999999999" ends as 2147483647.
    for (; digit(i); ++i) value = std::min<long long>(value * 10 + (text[i] - '0'), INT_MAX);
    groups.push_back(int(value));
    if (i >= text.size() || text[i] != '.') break;
    ++i;
  }
  return groups;
}

// The shorter list is padded with zeros, so 1.2 and 1.2.0 are equal and give false. Groups compare
// as numbers: 2.10 is newer than 2.9.1. Since parsing stops at a suffix, "2.1-beta" and "2.1" are
// equal too.
bool newer(std::vector<int> release, std::vector<int> running) {
  const size_t n = std::max(release.size(), running.size());
  release.resize(n, 0);
  running.resize(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (release[i] != running[i]) return release[i] > running[i];
  }
  return false;
}

// The release page the menu may open: an https address on the release host
// and nothing that could turn into something else on the way to a browser.
bool onReleaseHost(const std::string& url) {
  const std::string prefix = std::string("https://") + QV_UPDATE_WEB_HOST + "/";
  if (url.compare(0, prefix.size(), prefix) != 0) return false;
  for (unsigned char ch : url) {
    if (ch <= 0x20 || ch >= 0x7F) return false;
  }
  return true;
}

// A missing key and a value of another type, such as null, both read as empty; get() would throw
// on the latter, and nothing in the worker catches it.
std::string text(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Runs on a worker thread after check() has set s_busy. Each way out clears that flag in the same
// locked step as its last change of the record.
void checkWorker() {
  http::Request request;
  {
    std::lock_guard<std::mutex> hold(s_mutex);
    request.url = s_apiBase + "/repos/" QV_UPDATE_REPO "/releases/latest";
  }
  request.userAgent = userAgent();
  request.headers = {"Accept: application/vnd.github+json", "X-GitHub-Api-Version: 2022-11-28"};
  request.timeout = kCheckTimeout;
  const http::Response answer = http::fetch(request);
  if (!answer.ok || answer.status != 200) {
    const std::string why = !answer.ok ? "no connection" : "GitHub answered " + std::to_string(answer.status);
    logf("update", "check failed: %s", why.c_str());
    set([](Status& s) {
      // Only Checking goes back to Idle; the Updated notice that check() left in place survives a
      // failed connection.
      if (s.state == State::Checking) s.state = State::Idle;
      s_busy = false;
    });
    return;
  }
  // With exceptions turned off, malformed text becomes a discarded value, which fails the object
  // test below.
  const nlohmann::json json = nlohmann::json::parse(answer.body, nullptr, false);
  if (!json.is_object() || !json.contains("tag_name")) {
    logf("update", "check failed: GitHub's answer is not a release");
    set([](Status& s) {
      s.state = State::Idle;
      s_busy = false;
    });
    return;
  }
  std::string tag = text(json, "tag_name");
  // "v1.4" becomes "1.4", while a lone "v" stays as it is.
  if (tag.size() >= 2 && (tag[0] == 'v' || tag[0] == 'V')) tag.erase(0, 1);

  Release found;
  const std::string suffix = kPlatformSuffix;
  auto assets = json.find("assets");
  if (assets != json.end() && assets->is_array()) {
    for (const nlohmann::json& asset : *assets) {
      if (!asset.is_object()) continue;
      const std::string name = text(asset, "name");
      if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        found.assetName = name;
        found.assetUrl = text(asset, "browser_download_url");
        auto size = asset.find("size");
        // A size that is missing or not an unsigned number becomes 0, which makes the installer
        // skip its size comparison.
        found.assetSize = size != asset.end() && size->is_number_unsigned() ? size->get<u64>() : 0;
      } else if (name == kSumsName) {
        found.sumsUrl = text(asset, "browser_download_url");
      }
    }
  }
  const bool isNewer = newer(parseVersion(tag), parseVersion(version()));
  // All three are needed: a file to replace, its replacement, and the list to check that against.
  const bool canInstall = !appImage().empty() && !found.assetUrl.empty() && !found.sumsUrl.empty();
  std::string detail;
  if (isNewer && canInstall) {
    // The shift divides by 1048576 and drops the remainder: 52428800 bytes show as 50 MiB.
    detail = " (" + found.assetName + ", " + std::to_string(found.assetSize >> 20) + " MiB)";
  } else if (isNewer) {
    detail = " (this copy does not update itself: the release page)";
  }
  logf("update", "latest release %s, this is %s: %s%s", tag.c_str(), version(), isNewer ? "an update" : "up to date",
       detail.c_str());
  std::string page = text(json, "html_url");
  // An address from the answer that fails the host test is replaced by one built here, so the menu
  // still has a page to open.
  if (!onReleaseHost(page)) page = repositoryPage() + "/releases/latest";
  bool installNow = false;
  {
    // The release and the record change together, because install() decides by canInstall and its
    // worker then copies s_release.
    std::lock_guard<std::mutex> hold(s_mutex);
    s_release = found;
    s_status.latest = tag;
    s_status.url = page;
    s_status.assetName = found.assetName;
    s_status.canInstall = canInstall;
    // After an update the state is still Updated here and stays so, although the version and page
    // above are refreshed.
    if (s_status.state == State::Checking) s_status.state = isNewer ? State::Available : State::UpToDate;
    if (s_installTest < 0) {
      const char* test = getenv("J5_UPDATE_TEST");
      s_installTest = test && std::string(test) == "install";
    }
    installNow = s_installTest == 1 && isNewer && canInstall;
    s_busy = false;
  }
  // Called after the block has released s_mutex, which install() locks itself. This worker is
  // still counted, so waitForWorkers() cannot see zero between the check and the installation.
  if (installNow) install();
}

}  // namespace

// The change runs while s_mutex is held, so it should be brief and must not lock that mutex again.
void set(const std::function<void(Status&)>& change) {
  std::lock_guard<std::mutex> hold(s_mutex);
  change(s_status);
}

// Returns a copy, so the installer works without holding the lock during its download.
Release release() {
  std::lock_guard<std::mutex> hold(s_mutex);
  return s_release;
}

std::string userAgent() { return std::string("Quorvane/") + version(); }

std::string repositoryPage() { return std::string("https://") + QV_UPDATE_WEB_HOST + "/" + QV_UPDATE_REPO; }

namespace {

void workerEnded() {
  std::lock_guard<std::mutex> hold(s_workersLock);
  --s_workers;
  s_workersDone.notify_all();
}

}  // namespace

// Counts the worker before its thread exists; otherwise waitForWorkers() could return before the
// thread had counted itself. The thread is detached, so this count is the only trace of it. False
// means that the work never ran and the count is back where it was.
bool startWorker(void (*work)()) {
  {
    std::lock_guard<std::mutex> hold(s_workersLock);
    ++s_workers;
  }
  try {
    std::thread([work] {
      work();
      workerEnded();
    }).detach();
    return true;
  } catch (const std::system_error& e) {
    logf("update", "no thread for the updater: %s", e.what());
    workerEnded();
    return false;
  }
}

void init() {
  const std::string app = appImage();
  if (!app.empty()) {
    // A download cut off by a crash or a quit does not survive.
    std::error_code ignored;
    std::filesystem::remove(app + ".download", ignored);
  }
  const std::string dir = mods::userDir();
  if (!dir.empty()) {
    const std::string marker = dir + kMarkerName;
    if (FILE* f = fopen(marker.c_str(), "rbe")) {
      char buf[31];
      const size_t n = fread(buf, 1, sizeof buf, f);
      fclose(f);
      // Deleted before the notice is set, so it appears for one start only.
      remove(marker.c_str());
      // Built with the length read, since the buffer has no terminator; a longer marker is cut at
      // 31 bytes.
      const std::string from(buf, n);
      logf("update", "updated from %s to %s", from.c_str(), version());
      set([&](Status& s) {
        s.state = State::Updated;
        s.from = from;
        s.latest = version();
        s.url = repositoryPage() + "/releases/tag/v" + version();
      });
    }
  }
  // The flag lifts only the ban for automated runs; the user's setting still decides. The check
  // comes after the notice, which it leaves standing.
  if ((!settings::automatedRun() || envFlag("J5_UPDATE_CHECK")) && settings::get().check_updates) check();
}

// True means that a worker was started, not that a release was found; the result arrives in the
// record.
bool check() {
  if (!http::available()) {
    set([](Status& s) { s.unavailable = kUnavailable; });
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(s_mutex);
    // A check during an installation would make the record Available again
    // and let a second worker start on the same download.
    const State st = s_status.state;
    if (st == State::Downloading || st == State::Verifying || st == State::Installed) return false;
    // The exchange tests and sets in one step: a second call while a check runs finds true and
    // leaves.
    if (s_busy.exchange(true)) return false;
    if (st != State::Updated) s_status.state = State::Checking;
  }
  if (startWorker(checkWorker)) return true;
  set([](Status& s) {
    if (s.state == State::Checking) s.state = State::Idle;
  });
  // No worker ran to clear the flag, and left set it would turn down every later check.
  s_busy = false;
  return false;
}

Status status() {
  std::lock_guard<std::mutex> hold(s_mutex);
  return s_status;
}

bool install() {
  if (!http::available()) {
    set([](Status& s) { s.unavailable = kUnavailable; });
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(s_mutex);
    // Failed is accepted for a retry with the release found earlier. The test and the change to
    // Downloading share one lock, so of two calls at once the second finds Downloading and returns
    // false.
    if (!s_status.canInstall || (s_status.state != State::Available && s_status.state != State::Failed)) return false;
    s_status.state = State::Downloading;
    s_status.received = s_status.total = 0;
    s_status.error.clear();
  }
  if (startWorker(installWorker)) return true;
  // Moves the record out of Downloading, which would otherwise refuse both a new check and a
  // retry.
  fail("Quorvane could not start the download. Try again.");
  return false;
}

std::string restartProgram() { return appImage(); }

void setForTest(const TestSettings& settings) {
  std::lock_guard<std::mutex> hold(s_mutex);
  s_apiBase = settings.apiBase.empty() ? QV_UPDATE_API : settings.apiBase;
}

void waitForWorkers() {
  std::unique_lock<std::mutex> hold(s_workersLock);
  s_workersDone.wait(hold, [] { return s_workers == 0; });
}

void resetForTest() {
  // Waits before taking s_mutex: workers need that mutex to finish, so waiting with it held would
  // never end.
  waitForWorkers();
  std::lock_guard<std::mutex> hold(s_mutex);
  s_status = Status();
  s_release = Release();
  s_busy = false;
  s_installTest = -1;
  s_apiBase = QV_UPDATE_API;
  forgetVersion();
}

}  // namespace rt::update
