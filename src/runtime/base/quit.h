#pragma once
// Quit, restart and reset: every way out of the process. rt::quit itself is
// declared in log.h.
#include <string>

namespace rt {

// The argument vector as main received it; restarts pass it on.
extern char** s_argv;

// Finishes pending save-state writes and writes back the memory card, then
// quits with status 0.
[[noreturn]] void quitToDesktop();

// The same two steps, then a restart. Returns only when the restart failed.
void resetGame(bool toLauncher);

// Runs the program afresh with the same arguments and J5_LAUNCHER "1" or "0".
// Returns only when it failed.
void restartGame(bool toLauncher);

// A program that restarts execute instead of this one (the updater's).
void setRestartProgram(const std::string& path);

// Absolute path of the running executable, or empty.
std::string selfExe();

// Closes inherited sockets and device files (descriptor 3 and up) that would
// otherwise survive an exec; ours are close-on-exec and stay.
void closeInheritedHandles();

// From here on the process ends with `status` within a few seconds even if
// the way out hangs (a lock held by a thread that crashed).
void armExitDeadline(int status);

// Starts a fatal or crash report. Only the first one runs: a report from
// another thread, or a fault inside the report, waits for the first one's
// deadline instead of interleaving with it.
void beginReport(int status);

}  // namespace rt
