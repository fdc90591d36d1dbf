#pragma once
// The program's start-up, the per-retrace hook and the diagnostics around
// them: debug aids, the stall watchdog, the frame-timing report and the
// start-up system report.
#include <atomic>
#include <string>

#include "runtime/base/types.h"

namespace rt {

// Retraces seen so far.
extern u32 s_frames;

// The session header's two lines under "session".
void logSessionHeader(int argc, char** argv);

namespace startup {

// What the program reads from its own command line.
struct Args {
  std::string disc;  // the last --disc path, or empty
  bool trace = false;
  bool import = false;  // --import-dolphin given, alone or with "="
  std::string importList;
};
Args parseArgs(int argc, char** argv);

// Seconds between the debug watchdog's reports for a J5_WATCHDOG value.
int watchdogSeconds(const char* value);

// The disc image to start and the launcher's notice about any image that
// was refused. Fatal without a window when no usable image is found.
struct DiscChoice {
  std::string path;
  std::string notice;
};
DiscChoice chooseDisc(const std::string& cliDisc, bool noGfx);

// Disc 2 at start when the switch or the setting asks for it.
void startDisc2();

// Runs every start-up step and hands the main thread to the guest.
[[noreturn]] void run(int argc, char** argv);

}  // namespace startup

// Per-retrace work; main thread only.
void viFrameHook();
// One log line per guest thread, at most 32.
void dumpThreads();
// The debug watchdog thread, detached: every `seconds`, the trace ring's
// tail and the thread list.
void debugWatchdogStart(int seconds);

// The stall watchdog thread, detached.
void diagStart();
// One presented frame, its draws and the ticks spent presenting it.
void diagFramePresented(u32 drawCount, u64 presentTicks);
// The notice that the sampling profiler does not exist here.
void profilerStart();

namespace diag {
// One look of the stall watchdog at `now`: returns the milliseconds to
// sleep before the next look. The thread calls it in a loop; tests drive it.
struct StallWatch {
  u64 last = 0;
  u64 reported = 0;
  bool stalled = false;
};
int stallPoll(StallWatch& w, u64 now);
// The byte at the guest symbol "LevelByte", 0 without the symbol.
u32 levelByte();
// Forgets the frames so far (tests).
void resetForTest();
}  // namespace diag

namespace sysinfo {
// The build and launch line and the machine lines.
void logStart();
// The display and window lines; nothing without a window.
void logDisplay();
// Whether a lower-cased copy of `text` contains `word` (given lower-case).
bool contains(const std::string& text, const char* word);
// The launch text for a parent process name, given the environment.
std::string launchText(const std::string& parent);
}  // namespace sysinfo

}  // namespace rt
