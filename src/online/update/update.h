#pragma once
// The self-updater: finds a newer release and, when this copy runs as an
// AppImage, downloads it beside itself, checks it against the release's
// SHA-256 list and puts it in its own place. Network and disk work run on
// worker threads; the menu only starts them and reads status().
#include <string>

#include "runtime/base/types.h"

namespace rt::update {

enum class State : int {
  Idle = 0,         // nothing known, also after a failed check
  Checking = 1,     //
  UpToDate = 2,     //
  Available = 3,    // a newer release exists
  Downloading = 4,  //
  Verifying = 5,    // checksum test and replacement
  Installed = 6,    // the new program is in place; restart pending
  Failed = 7,       // the installation failed (`error`); may be retried
  Updated = 8,      // this run follows a finished update
};

struct Status {
  State state = State::Idle;
  // The newest release's version as shown (tag without a leading "v");
  // this program's version in Updated until a check replaces it.
  std::string latest;
  // The version this run was updated from (Updated).
  std::string from;
  // The release's web page: always an https address of the release host.
  std::string url;
  // The release's file for this platform; empty when it has none.
  std::string assetName;
  // The last installation error, for the player.
  std::string error;
  u64 received = 0;
  u64 total = 0;
  // This copy can install the release itself.
  bool canInstall = false;
  // Why updates cannot work on this machine (no libcurl); empty when they can.
  std::string unavailable;
};

// This program's version: J5_UPDATE_VERSION when set, else the build's.
// Decided on the first call and kept for the run.
const char* version();

// Start-up: clears a cut-off download, notes a finished update and starts the
// automatic check.
void init();

// Starts a release check on a worker. Refused (false) while a check or an
// installation runs, once an update is installed, and without libcurl.
bool check();

// A copy of the record.
Status status();

// Starts the download and installation when the record allows it (a newer
// release this copy can install, or a failed attempt); false otherwise.
bool install();

// The program to start after an installation: the AppImage, or empty.
std::string restartProgram();

}  // namespace rt::update
