#pragma once
// What the program takes over from an installed Dolphin emulator: the
// game's saves (GCI folders and raw cards), its cheat codes (GameSettings)
// and its texture packs (Load/Textures). The scan only reads Dolphin's
// folders; the imports write the program's own card, codes.ini and
// textures folder.
#include <atomic>
#include <string>
#include <vector>

#include "mods/codes/codes.h"
#include "runtime/base/types.h"

namespace rt::mods {

struct DolphinSave {
  std::string source;  // "Dolphin's card A", or "Dolphin's card A (MemoryCardA.USA.raw)"
  std::string saved;   // modification time, UTC, "%Y-%m-%d %H:%M"
  std::string file;    // the GCI file or the raw card it came from
  std::vector<u8> gci;
  u32 modTime = 0;  // seconds since 2000-01-01 00:00 UTC
};

struct DolphinPack {
  std::string path;
  std::string name;  // the folder's last component: where it goes in the textures folder
  u64 files = 0;
  u64 bytes = 0;
  bool installed = false;  // every file is in the textures folder with its size
};

struct DolphinScan {
  bool found = false;  // a Sys folder or a user folder
  std::string userFolder;
  std::string sysFolder;
  std::vector<DolphinSave> saves;  // newest first, each distinct GCI once
  std::vector<DolphinPack> packs;
  std::vector<Code> codes;
};

// Looks at every place Dolphin keeps things (J5_DOLPHIN_DIR alone when it is
// set). Touches nothing but the file system; any thread.
DolphinScan scanDolphin();

// The Config folder of each user folder, in order (not checked to exist).
std::vector<std::string> dolphinConfigDirs();

// Puts the save on the slot-A card: a backup of the card as it was, the new
// card under a temporary name, then one rename; a running game's card stops
// writing to the file once it is replaced. On the main thread. True with
// the message logged; false with why, and the card file as it was.
bool importSave(const DolphinSave& save, std::string& message);

// Merges the scan's codes into codes.ini.
bool importCodes(const DolphinScan& scan, std::string& message);

// One copy of texture packs into the textures folder, shared between the
// copying thread and the page that shows it.
struct CopyProgress {
  std::atomic<bool> running{false};
  std::atomic<bool> done{false};  // finished, result not yet taken (the reader exchanges it for false)
  std::atomic<bool> failed{false};
  std::atomic<u64> bytesDone{0};
  std::atomic<u64> bytesTotal{0};
  std::atomic<u32> filesDone{0};
  std::atomic<u32> filesTotal{0};
  std::string message;  // written under the copy's lock before `done` is raised
};

// Starts copying on a thread of its own, unless a copy is running.
void startPackImport(const std::vector<DolphinPack>& packs);
// The background copy's progress.
CopyProgress& packCopy();
// Copies on the calling thread, logging progress at each tenth.
bool importPacksNow(const std::vector<DolphinPack>& packs, std::string& message);

// `--import-dolphin[=list]`: "save", "textures" and "codes" in that order
// (all three when the list names none); the exit status: 0, 1 when Dolphin
// was not found, 2 when the save or the texture copy failed.
int importCommandLine(const std::string& list);

}  // namespace rt::mods
