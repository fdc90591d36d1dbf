#pragma once
// Changed-code detection: a translated function whose guest code differs
// from what the build translated (on the disc, or in memory after a cheat or
// the game patches it) is marked and runs in the interpreter from then on.
// Everything runs on the main thread; only setWatching may come from the
// code engine's thread.
#include <string>

#include "runtime/base/types.h"
#include "runtime/cpu/ctx.h"

namespace rt {

// 1 while writes into guest code are to be checked (instruction-cache
// invalidations and the code engine's writes reach `touched`).
extern u8 g_codeWatch;

namespace codepatch {

// A new boot: `matchesBuild` says whether the disc's executable and module
// are the ones the build was translated from. Otherwise the disc's code is
// compared function by function with the build's digests.
void boot(bool matchesBuild);
// Start-up, before the game's first instruction: with codes on (or
// J5_CODE_SCAN) every linked function is checked once.
void checkNow();
// Once per retrace: follows the code engine's wish to watch and scans a few
// 4 KiB chunks of guest code.
void retrace();
// The code engine: some code is on and runnable.
void setWatching(bool on);
// [addr, addr + len) of guest code may have been written.
void touched(u32 addr, u32 len);
// The game linked the module at `moduleAddr` with its bss at `bssAddr`.
void moduleLinked(u32 moduleAddr, u32 bssAddr);
// A save state was loaded: every module counts as linked, every chunk is
// looked at again.
void stateLoaded();

// How the check reads the disc's executable and files (a file mod's
// replacement winning); the disc drive sets it. Without it the disc cannot
// be compared.
struct DiscFiles {
  bool (*readDol)(std::string& out, std::string& error) = nullptr;
  bool (*readFile)(const std::string& path, std::string& out, std::string& error) = nullptr;
};
void setDiscFiles(const DiscFiles& files);

// Runs the current guest code of function `index` (entry `ea`) in the
// interpreter; always true, so the stale translation is skipped.
bool runChanged(Ctx& ctx, u32 ea, u32 index);

}  // namespace codepatch

}  // namespace rt
