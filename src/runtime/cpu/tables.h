#pragma once
// The tables the build generates beside the translated code. With an empty
// build (g_funcCount 0) every guest function runs in the interpreter.
#include "runtime/cpu/table_types.h"

namespace rt {

extern const u32 g_funcCount;
extern const FuncRange g_funcRange[];
extern const u64 g_dolHash;
extern const FuncEntry g_funcTable[];
// Guest symbols the runtime knows by name, closed by a row with a null name.
extern const SymName g_symNames[];
// Kept bodies of hooked functions, closed by a row with a null function.
extern const FuncEntry g_origTable[];
// Translated modules, closed by a row with a null path.
extern const RelModule g_relModules[];
// One byte per function number, all zero at start.
extern u8 g_fnFlags[];

// The guest address of a symbol of g_symNames by name; 0 when absent.
u32 gameSym(const char* name);

}  // namespace rt
