#pragma once
// The log writer: standard error goes through a pipe to a thread that echoes
// each line to the terminal and appends it, stamped, to the session log.
#include <string>

#include "runtime/base/types.h"

namespace rt::logw {

// Past this the file keeps only error and session lines; past the hard cap
// it takes nothing more.
constexpr u64 kSoftCap = 10ull << 20;
constexpr u64 kHardCap = 12ull << 20;

// Takes over descriptor 2; an empty `path` echoes only. True when running
// (also when it already ran); false when the pipe could not be set up.
bool start(const std::string& path);

bool active();

// Waits until everything written to standard error before the call has been
// handled, or `timeoutMs` has passed.
void sync(int timeoutMs);

// Logs "exit N after H:MM:SS" and waits up to 2 s for it to reach the file.
// Takes no lock and allocates nothing, so crash and signal paths may call it.
void finish(int status);

// Puts the standard error from before start() back on descriptor 2, so a
// program executed next does not write into our pipe. Returns false when
// there was none to restore.
bool releaseStderr();

// Undoes releaseStderr() after a failed exec.
void retakeStderr();

}  // namespace rt::logw
