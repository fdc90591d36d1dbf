/*
 * Picks the path of this session's log from the environment switches and the user folder, and
 * starts the log writer on it. startSessionLog asks chooseSessionLog, which prunes the chosen
 * folder before createLogFile makes the new file, and the result stays in s_sessionLog for later
 * callers. The stamp createLogFile writes and the shape isOwnLogName checks must agree: pruning
 * deletes only names of that shape and takes their byte order for their age.
 */
#include "session/sessionlog.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

#include "runtime/base/logw.h"
#include "runtime/base/userdir.h"

namespace rt {
namespace {

std::string s_sessionLog;

constexpr const char* kPrefix = "korva_port_";
// The date part after the prefix: 'd' is a digit, anything else literal.
constexpr const char* kStampShape = "dddd-dd-dd_dd-dd-dd";

bool isDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool present(const char* name) { return getenv(name) != nullptr; }

}  // namespace

const std::string& sessionLog() { return s_sessionLog; }

bool isOwnLogName(const std::string& name) {
  const std::string prefix = kPrefix, shape = kStampShape;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  size_t i = prefix.size();
  if (name.size() < i + shape.size()) return false;
  for (char c : shape) {
    char n = name[i++];
    if (c == 'd' ? !isdigit(static_cast<unsigned char>(n)) : n != c) return false;
  }
  if (i < name.size() && name[i] == '_') {
    size_t digits = ++i;
    while (i < name.size() && isdigit(static_cast<unsigned char>(name[i]))) ++i;
    if (i == digits) return false;
  }
  // The rest must be exactly ".log", so a copy renamed to end in ".log.bak" is not pruned.
  return name.compare(i, std::string::npos, ".log") == 0;
}

void pruneLogs(const std::string& dir, int keep) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> logs;
  while (dirent* e = readdir(d)) {
    if (isOwnLogName(e->d_name)) logs.push_back(e->d_name);
  }
  closedir(d);
  // The names carry the start time, so byte order is age order.
  std::sort(logs.begin(), logs.end());
  // Adding `keep` to the index avoids an unsigned subtraction that would wrap with few logs. With
  // 12 logs and a keep of 9 the first three go; with 5 none do.
  for (size_t i = 0; i + size_t(keep) < logs.size(); ++i) unlink((dir + "/" + logs[i]).c_str());
}

std::string createLogFile(const std::string& dir, std::time_t when) {
  tm local;
  localtime_r(&when, &local);
  char stem[64];
  snprintf(stem, sizeof stem, "%s%04d-%02d-%02d_%02d-%02d-%02d", kPrefix, local.tm_year + 1900, local.tm_mon + 1,
           local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  const std::string base = dir + "/" + stem;
  // Two digits keep byte order equal to start order within one second.
  for (int n = 1; n < 100; ++n) {
    char suffix[16] = "";
    if (n > 1) snprintf(suffix, sizeof suffix, "_%02d", n);
    std::string path = base + suffix + ".log";
    // O_EXCL makes the check and the creation one step, so two starts in the same second cannot
    // get the same file.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    // Only a taken name is worth another try; an unwritable folder would refuse the next one too.
    if (errno != EEXIST) break;
  }
  return base + ".log";
}

LogChoice chooseSessionLog() {
  if (present("J5_LOG_STDERR")) return {false, {}};
  std::string dir;
  if (const char* v = getenv("J5_LOG_DIR"); v && *v) {
    dir = v;
    mkdir(dir.c_str(), 0755);
  } else if (present("J5_BACKGROUND") || present("J5_HEADLESS") || present("J5_INPUT")) {
    // An empty path with `wanted` true still starts the log writer, but with no file.
    return {true, {}};
  } else if (std::string user = mods::userDir(); !user.empty()) {
    dir = user + "logs";
    mkdir(dir.c_str(), 0755);
    // A user folder that cannot hold logs falls back to korva_port.log in the working directory.
    if (!isDir(dir)) dir.clear();
  }
  if (dir.empty()) return {true, "korva_port.log"};
  pruneLogs(dir, kKeptLogs);
  return {true, createLogFile(dir, time(nullptr))};
}

void startSessionLog() {
  LogChoice c = chooseSessionLog();
  if (!c.wanted) return;
  s_sessionLog = c.path;
  logw::start(c.path);
}

}  // namespace rt
