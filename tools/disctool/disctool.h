#pragma once
// disctool: what a GameCube disc image holds, and its pieces as files.
#include <cstdint>
#include <string>
#include <vector>

namespace disctool {

// Runs one command (the arguments after the program name). Prints results to
// stdout and one line "disctool: ..." to stderr on failure. Returns the exit
// status: 0 on success, 1 on any failure.
int run(const std::vector<std::string>& args);

// "123" or "0x7B"; false for anything else, a sign, or more than 64 bits.
bool parseNumber(const std::string& text, uint64_t& out);

}  // namespace disctool
