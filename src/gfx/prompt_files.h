#pragma once
// Files of the prompt textures: pack files read whole, dumps written whole.
#include <string>
#include <vector>

#include "runtime/base/types.h"

namespace rt::gfx::prompts {

// Pack pictures wider or taller than this are not taken.
constexpr u32 kMaxDdsSide = 8192;

// In 64 KiB pieces; false (out emptied) when it cannot be opened or read.
bool readFile(const std::string& path, std::vector<u8>& out);
// True only when every byte reached the file and it closed cleanly.
bool writeFile(const std::string& path, const std::vector<u8>& bytes);

}  // namespace rt::gfx::prompts
