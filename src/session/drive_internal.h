#pragma once
// What the drive, the boot and the disc choice share, and the tests' hook.
#include <cstdint>
#include <string>
#include <vector>

namespace rt {

// The memory the game is told of (24 MiB); the boot places everything in it.
constexpr uint32_t kGameMemory = 0x01800000;

uint32_t be32(const uint8_t* p);
// "USA", "Japan", "Europe", "Korea" by the ID's region letter, else "?".
const char* regionName(char letter);
// Empty when the file table's entry count, name offsets and folder ends are
// sound; otherwise what is wrong.
std::string fstProblem(const std::vector<uint8_t>& fst);
// A read of the disc in the drive; the caller holds s_imageMutex.
bool readLocked(uint64_t offset, void* destination, uint32_t length);

// Tests check against a game of their own.
void setGameForTest(const std::string& id, int revision);

}  // namespace rt
