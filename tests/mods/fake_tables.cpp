// Writable stand-ins for the generated tables; this file does not see their
// const declarations, so the tests can lay out each case.
#include "fake_tables.h"

#include <cstring>
#include <vector>

namespace rt {

u32 g_funcCount = 0;
FuncRange g_funcRange[cpfake::kMax];
u64 g_dolHash = 0;
FuncEntry g_funcTable[cpfake::kMax + 1];
SymName g_symNames[8];
FuncEntry g_origTable[1];
RelModule g_relModules[2];
u8 g_fnFlags[cpfake::kMax];

}  // namespace rt

namespace cpfake {

rt::u32& funcCount = rt::g_funcCount;
rt::FuncRange* ranges = rt::g_funcRange;
rt::FuncEntry* entries = rt::g_funcTable;
rt::SymName* symbols = rt::g_symNames;
rt::RelModule* modules = rt::g_relModules;
std::map<std::string, std::string> files;
std::vector<rt::u32> interpreted;

void reset() {
  rt::g_funcCount = 0;
  std::memset(rt::g_funcRange, 0, sizeof rt::g_funcRange);
  std::memset(rt::g_funcTable, 0, sizeof rt::g_funcTable);
  std::memset(rt::g_symNames, 0, sizeof rt::g_symNames);
  std::memset(rt::g_relModules, 0, sizeof rt::g_relModules);
  std::memset(rt::g_fnFlags, 0, sizeof rt::g_fnFlags);
  files.clear();
  interpreted.clear();
}

}  // namespace cpfake
