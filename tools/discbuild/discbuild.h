#pragma once
// Builds GameCube disc images: the disc header and bi2, an apploader, the main
// executable, a file table and the files, with the unused space filled by the
// console's junk generator as mastered discs have it.
#include <cstdint>
#include <string>
#include <vector>

namespace discbuild {

// Size of a standard GameCube disc.
constexpr uint64_t kStandardSize = 1459978240;

struct Header {
  std::string id = "GQVE01";  // game code (4) and maker code (2)
  uint8_t discNumber = 0;     // 0-based
  uint8_t revision = 0;
  std::string title;
};

struct File {
  std::string path;  // from the disc's root, "dir/name"
  std::string data;
};

struct Disc {
  Header header;
  std::string dol;
  std::string apploader;  // whole apploader image; empty gives a stub that returns at once
  std::vector<File> files;
  uint64_t size = kStandardSize;
  uint32_t align = 0x8000;  // alignment of the executable, the file table and each file
  bool junk = true;         // fill unused space with junk (false: zeros)
};

struct Placed {
  std::string path;
  uint64_t offset = 0;
  uint64_t size = 0;
};

struct Result {
  bool ok = false;
  std::string error;
  uint64_t dolOffset = 0;
  uint64_t fstOffset = 0;
  uint32_t fstSize = 0;
  std::vector<Placed> files;  // where each file landed, in file-table order
};

// Writes the image to outPath.
Result build(const Disc& disc, const std::string& outPath);

// Every regular file under dir, with paths relative to it, sorted.
bool loadTree(const std::string& dir, std::vector<File>& out, std::string& error);

}  // namespace discbuild
