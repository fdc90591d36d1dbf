#pragma once
// Generated tables the code-change tests fill themselves: the function rows,
// symbols and modules of each case, and the disc's files.
#include <map>
#include <string>
#include <vector>

#include "runtime/cpu/table_types.h"

namespace cpfake {

constexpr rt::u32 kMax = 4096;

extern rt::u32& funcCount;
extern rt::FuncRange* ranges;
extern rt::FuncEntry* entries;
extern rt::SymName* symbols;    // room for 7 rows and the closing one
extern rt::RelModule* modules;  // room for 1 row and the closing one

// What the disc holds: "main.dol" and module files by path.
extern std::map<std::string, std::string> files;
// Guest addresses interpretFunction was asked to run.
extern std::vector<rt::u32> interpreted;

void reset();

}  // namespace cpfake
