#pragma once
// GameCube memory-card data in its two on-disk forms: the raw image of a
// whole card (8 KiB blocks: header, two directory copies, two allocation
// tables, then file data) and the GCI file (one save: its 64-byte directory
// entry and its blocks). Pure functions over the caller's bytes: no files,
// no state; a failure returns false with a one-line reason, and leaves the
// image as it was.
#include <string>
#include <vector>

#include "runtime/base/types.h"

namespace rt::card {

using Bytes = std::vector<u8>;

constexpr u32 kBlockBytes = 8192;
constexpr u32 kSystemBlocks = 5;  // header, two directories, two tables
constexpr u32 kEntryBytes = 64;
constexpr u32 kEntries = 127;
// What the save import makes: 64 blocks, 59 of them for files.
constexpr u32 kNewCardBytes = 524288;
// The allocation table holds links for this many blocks (a 32 MiB image);
// blocks past it cannot hold file data.
constexpr u32 kMaxBlocks = 4096;

// A directory entry, decoded.
struct FileInfo {
  std::string gameCode;   // 4 raw bytes
  std::string makerCode;  // 2 raw bytes
  std::string fileName;   // up to the first NUL, at most 32 bytes
  u32 modTime = 0;        // seconds since 2000-01-01 00:00 UTC
  u16 blocks = 0;
};

// At least 5 blocks, device ID 0 and a valid header checksum; the directory
// and the table are not looked at.
bool isFormatted(const Bytes& image);

// Formats the image in place at its size; an image of fewer than 5 blocks
// is left alone. `formatTime` is in time-base ticks (40,500,000 a second)
// since 2000-01-01 and seeds the serial.
void format(Bytes& image, u64 formatTime);

// Decodes the 64 bytes at `entry` (a directory slot or a GCI header).
FileInfo info(const u8* entry);

bool validGci(const Bytes& gci, std::string& why);

// Appends every complete file of the card to `files`, as GCI bytes.
bool listFiles(const Bytes& image, std::vector<Bytes>& files, std::string& why);

// Stores the GCI on the card, replacing a file of the same game ID and name.
bool putFile(Bytes& image, const Bytes& gci, std::string& why);

}  // namespace rt::card
