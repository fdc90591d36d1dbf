#pragma once
// The tables the build generates beside the translated code. With an empty
// build (g_funcCount 0) every guest function runs in the interpreter.
#include "runtime/base/types.h"
#include "runtime/cpu/ctx.h"

namespace rt {

using HostFn = void (*)(Ctx&);

// One translated entry point; the row index is its function number.
struct FuncEntry {
  u32 addr;
  HostFn fn;  // null in the closing row of g_origTable
};

// The guest code one translation covers, and FNV-1a 64 over its bytes.
struct FuncRange {
  u32 start;
  u32 end;  // exclusive
  u64 digest;
};

struct SymName {
  u32 addr;
  const char* name;  // null in the closing row
};

struct RelModule {
  u32 loadAddr;
  u32 bssAddr;
  const char* path;  // on the disc; null in the closing row
  u64 digest;        // FNV-1a 64 over the module file
};

// Flag bits of g_fnFlags.
constexpr u8 kFnTrace = 1;
constexpr u8 kFnChanged = 2;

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
