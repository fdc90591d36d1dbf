// Until the translator generates the tables: nothing translated. The symbol
// table has a file of its own so a test can fake it alone.
#include "runtime/cpu/tables.h"

namespace rt {

const u32 g_funcCount = 0;
const FuncRange g_funcRange[1] = {};
const u64 g_dolHash = 0;
const FuncEntry g_funcTable[1] = {};
const FuncEntry g_origTable[] = {{0, nullptr}};
const RelModule g_relModules[] = {{0, 0, nullptr, 0}};
u8 g_fnFlags[1];

}  // namespace rt
