// Until the translator generates the tables, the runtime knows no symbols.
#include "runtime/cpu/tables.h"

namespace rt {

const SymName g_symNames[] = {{0, nullptr}};

}  // namespace rt
