#pragma once
// The rows of the tables the build generates (see tables.h).
#include "runtime/base/symbol_types.h"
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

struct RelModule {
  u32 loadAddr;
  u32 bssAddr;
  const char* path;  // on the disc; null in the closing row
  u64 digest;        // FNV-1a 64 over the module file
};

// Flag bits of g_fnFlags.
constexpr u8 kFnTrace = 1;
constexpr u8 kFnChanged = 2;

}  // namespace rt
