#pragma once
// Guest symbols by name. The table comes with the translated program (the
// build generates it beside the function tables); the log and the lookup
// below read it, so the base knows the guest's names without the rest.
#include "runtime/base/symbol_types.h"

namespace rt {

// Guest symbols the runtime knows by name, closed by a row with a null name.
extern const SymName g_symNames[];

// The guest address of a symbol of g_symNames by name; 0 when absent.
u32 gameSym(const char* name);

}  // namespace rt
