#pragma once
// The tables the build generates beside the translated code. With an empty
// build (g_funcCount 0) every guest function runs in the interpreter. The
// symbol names are declared with the base's lookup (runtime/base/symbols.h).
#include "runtime/base/symbols.h"
#include "runtime/cpu/table_types.h"

namespace rt {

extern const u32 g_funcCount;
extern const FuncRange g_funcRange[];
extern const u64 g_dolHash;
extern const FuncEntry g_funcTable[];
// Kept bodies of hooked functions, closed by a row with a null function.
extern const FuncEntry g_origTable[];
// Translated modules, closed by a row with a null path.
extern const RelModule g_relModules[];
// One byte per function number, all zero at start.
extern u8 g_fnFlags[];

}  // namespace rt
