#pragma once
// What the code tests share: the build's code ranges they all assume, files
// on disk, and codes told apart in failure messages.
#include <string>
#include <vector>

#include "mods/codes/codes.h"

namespace codestest {

// Translated code in the tests' build, as the function table has it: the
// exception vectors, the executable's text and the module's, at the spans
// the game's build has them.
constexpr rt::u32 kVectors = 0x80000100, kVectorsEnd = 0x80001800;
constexpr rt::u32 kText = 0x80003100, kTextEnd = 0x80062240;
constexpr rt::u32 kModule = 0x7F0080EC, kModuleEnd = 0x7F45CA44;

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

// One code in one line, for messages and whole-list comparisons.
std::string describe(const rt::mods::Code& c);
std::string describe(const std::vector<rt::mods::Code>& codes);

}  // namespace codestest
