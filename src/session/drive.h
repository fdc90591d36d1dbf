#pragma once
// The disc drive: the image in it, the paths of the game's two discs and the
// current disc's file table; the host-side boot that loads the executable,
// the file table and the boot block into guest memory; and the choice and
// checking of the player's disc images.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/disc.h"
#include "runtime/base/hash.h"

namespace rt {

struct DiscFile {
  std::string path;  // from the disc's root, "dir/name"
  uint32_t offset = 0;
  uint32_t size = 0;
};

// Drive state. The mutex is held around every read and every replacement of
// the image by the drive, the file-table load and the boot.
extern std::unique_ptr<disc::Image> s_image;
extern std::mutex s_imageMutex;
extern std::array<std::string, 2> s_discPaths;
extern int s_discNow;
extern std::vector<DiscFile> s_files;

// The game this build was translated from: its six-character disc ID and
// revision, from the build's configuration (QV_GAME_ID, QV_GAME_REVISION).
const std::string& gameId();
int gameRevision();

// Opens the image and puts it in the drive; false when it cannot be opened
// (the drive keeps its image) or is no longer than the disc header (the
// image is in the drive all the same).
bool discOpen(const std::string& path);
// Reads the disc in the drive through the file-mod overlay; false without one.
bool discRead(uint64_t offset, void* destination, uint32_t length);
int discNumber();
// Disc `index` (0 or 1); empty for any other index.
std::string discPath(int index);
// Puts disc `index` in the drive and reloads the file table.
bool discInsert(int index);
// Rebuilds s_files from the disc in the drive.
void loadFst();
// Loads the executable, file table and boot block into guest memory and
// writes the low-memory words; returns the entry address. Fatal on a disc
// that cannot be read or does not fit.
uint32_t bootDisc();
// Logs the identity of the disc whose first 96 bytes (or more) are `header`
// and compares its code with the build's; true when everything matches.
bool logDiscIdentity(const uint8_t* header);
bool discReadDolData(std::string& out, std::string& error);
bool discReadFileData(const std::string& path, std::string& out, std::string& error);
// "path+0x12" for the file holding `offset`, or empty.
std::string discFileAt(uint64_t offset);

// Disc choice. An empty result means "usable"; otherwise one sentence for
// the player. `description` gets a line about any GameCube image, and
// `discIndex` the index (0 or 1) of an image of the game, else -1.
std::string discProblem(const std::string& path, std::string* description = nullptr, int* discIndex = nullptr);
// 0 or 1 for an image of the game's disc 1 or 2, else -1.
int imageDiscNumber(const std::string& path);
std::string discSecondProblem(const std::string& path);
// An image of disc `index` + 1 in the usual places, or empty.
std::string findDisc(int index);
// An image of disc `index` + 1 beside the image at `path`, or empty.
std::string discFindPartner(const std::string& path, int index);
// The disc 2 to use with disc 1 at `disc1Path`, or empty; `notice` gets a
// sentence when the remembered disc 2 had to be dropped.
std::string discFindSecondFor(const std::string& disc1Path, std::string* notice = nullptr);
// Settles disc 2 at start and logs the outcome.
void discFindSecond();
// Makes `path` disc 2 when it can serve; false otherwise.
bool discSetSecond(const std::string& path);

}  // namespace rt
