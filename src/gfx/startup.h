#pragma once
// Graphics start-up: what it decides once and the frame code reads later.
#include <string>

#include "runtime/base/types.h"
#include "zezedo/zezedo.h"

namespace rt::gfx {

// zezedo's log sink: its lines under "zezedo", a fatal line stops the program.
void logCallback(ZezedoLogLevel level, const char* module, const char* message, u32 length);

namespace detail {

struct StartFlags {
  bool zezedoUp = false;  // zezedo_initialize has run
  bool testClear = false;  // J5_GFX_TEST
  bool copyLog = false;    // J5_COPY_LOG
  bool gxThread = true;    // zezedo's FIFO worker
};
const StartFlags& startFlags();

struct WindowSize {
  u32 width, height;
};
// The start-up window: 1280 x 960 unless the display's usable area is
// lower than 1000 lines; J5_WINDOW ("%ux%u", at least 320 x 240) wins.
// `usable` is null when the display could not be measured.
WindowSize startWindowSize(const WindowSize* usable, const char* j5Window);

// Whether this start opens the launcher: always without a disc; otherwise
// J5_LAUNCHER, then automated runs (and J5_MENU) skip it, then the first
// --launcher or --no-launcher, then the `launcher` setting.
bool launcherWanted(const std::string& discPath, int argc, char** argv);

// The cache folder for zezedo: J5_CACHE_DIR, else build/test_cache/ in
// automated runs, else the user folder of a portable install; empty leaves
// zezedo's default.
std::string chooseCacheFolder();

// The multisampling start check.
bool msaaCheckRunning();
void msaaCheckEnd();
void msaaOff(const char* reason);
const std::string& msaaNote();
// J5_MSAA_CHECK_TEST, at the first presented frame while a check runs.
void msaaCheckTestSwitch();

}  // namespace detail
}  // namespace rt::gfx
