#pragma once
// The session log file: where it goes, its name, and the earlier logs kept.
#include <ctime>
#include <string>

namespace rt {

// How many earlier logs a folder keeps when a new one is made.
constexpr int kKeptLogs = 9;

// Chooses the session log file, prunes earlier logs and starts the log
// writer on it; nothing at all with J5_LOG_STDERR.
void startSessionLog();

// This session's log file; empty when none is kept.
const std::string& sessionLog();

// True for names this program gives its logs:
// "korva_port_YYYY-MM-DD_HH-MM-SS.log", optionally with "_NN" before ".log".
bool isOwnLogName(const std::string& name);

// Deletes the oldest of this program's logs in `dir` until `keep` remain.
void pruneLogs(const std::string& dir, int keep);

// Creates a new, empty log file in `dir` named for `when`; a name that
// already exists (two starts in one second) gets a counter. Returns the
// path, or the plain name's path when nothing could be created.
std::string createLogFile(const std::string& dir, std::time_t when);

// The folder and file the switches and the user folder ask for; the path is
// empty for "no log file". `wanted` is false with J5_LOG_STDERR.
struct LogChoice {
  bool wanted = true;
  std::string path;
};
LogChoice chooseSessionLog();

}  // namespace rt
